/*
 * Loads a word language model from a folder: words from a MARISA trie, plus unigram, bigram and
 * optional trigram records in little-endian binary. A forked child walks the trie and streams its
 * keys through a pipe, so a damaged index can crash, hang or exhaust memory there without taking
 * the caller down. The parent then checks that reply and every record against the counts already
 * established. Keys come first because word ids index the unigram table and bound the bigrams, and
 * bigram positions bound the trigrams. The same parsers also accept data already in memory.
 */
#include "tools/dict/model.h"

#include <fcntl.h>
#include <marisa.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

// Present when a sanitizer is linked in (the fuzz and asan builds).
extern "C" void __sanitizer_set_death_callback(  // NOLINT(bugprone-reserved-identifier)
    void (*callback)()) __attribute__((weak));
extern "C" void __sanitizer_set_report_fd(  // NOLINT(bugprone-reserved-identifier)
    void* fd) __attribute__((weak));

namespace {

// Going through unsigned char keeps bytes of 0x80 and above from being sign-extended. Bytes 34 12
// (hex) give 0x1234.
uint16_t le16(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t le32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    // Each byte is widened to uint32_t before the shift, since a top byte of 0x80 or more shifted
    // by 24 would not fit a signed int.
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// A damaged trie can make it loop or ask for all memory; the child gives up
// after this long, or past this much more address space than it started with.
constexpr unsigned TRIE_SECONDS = 30;
constexpr uint64_t TRIE_MEMORY = uint64_t{256} << 20;

// Bytes of address space the process holds (/proc/self/statm's first field, in pages).
uint64_t addressSpace() {
    // If statm cannot be read, pages stays 0 and so does the result.
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// write may accept only part of the data, so this loops until everything is out, retrying when a
// signal interrupts it. False means the rest could not be sent.
bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// In the child: the key count, then (id, length, bytes) per key, little-endian
// uint32 each; exit 0 when all went out, 2 when the trie is refused.
[[noreturn]] void sendKeys(const std::string& index, int fd) {
    // A crash here must end only this process, quietly: no handler of the
    // parent's (a sanitizer's, say) may take it for the parent's own.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(sig, SIG_DFL);
    // Both hooks are weak symbols: without a sanitizer their addresses are null, so each is tested
    // before it is called.
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(nullptr);
    if (__sanitizer_set_report_fd) {
        // Its own reports (a damaged trie asking for all memory) say nothing the
        // parent's error line does not.
        int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0)
            __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(devNull)));
    }
    // The SIGALRM that ends an overlong read is what childEnd turns into TimedOut.
    alarm(TRIE_SECONDS);
    rlimit limit{};
    // The cap is relative because the forked child starts with the parent's whole address space. A
    // parent holding 1 GiB gives a limit of 1.25 GiB; beyond it, a failing new throws
    // std::bad_alloc, which leads to exit 3.
    limit.rlim_cur = limit.rlim_max = addressSpace() + TRIE_MEMORY;
    setrlimit(RLIMIT_AS, &limit);
    try {
        marisa::Trie trie;
        // map works on the bytes of index in place, so index has to outlive the trie.
        trie.map(index.data(), index.size());
        std::string out;
        // Emits the lowest byte first, the order le32 expects on the parent's side.
        auto put = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
        };
        const size_t count = trie.num_keys();
        put(static_cast<uint32_t>(count));
        marisa::Agent agent;
        agent.set_query("");
        // Each successful search moves the agent on to the next key. Stopping at count keeps a
        // damaged trie from sending more keys than it announced; if it yields fewer,
        // parseTrieReply notices the shortfall.
        for (size_t sent = 0; sent < count && trie.predictive_search(agent); ++sent) {
            put(static_cast<uint32_t>(agent.key().id()));
            put(static_cast<uint32_t>(agent.key().length()));
            out.append(agent.key().ptr(), agent.key().length());
            // Sending in blocks of about 64 KiB keeps the child's buffer small under its memory
            // cap; the last partial block goes out after the loop.
            if (out.size() >= (1 << 16)) {
                if (!writeAll(fd, out.data(), out.size())) _exit(1);
                out.clear();
            }
        }
        // _exit skips the atexit handlers and stdio flushing inherited from the parent, which
        // would otherwise run a second time here.
        _exit(writeAll(fd, out.data(), out.size()) ? 0 : 1);
    } catch (const marisa::Exception& e) {
        // On refusal the pipe carries the exception text, which parseTrieReply puts into its error
        // message.
        const char* what = e.what();
        writeAll(fd, what, std::strlen(what));
        _exit(2);
    } catch (const std::bad_alloc&) {
        _exit(3);
    }
}

// Translates a wait status into the reason the child ended. The exit codes must stay in step with
// the _exit calls in sendKeys; any other code counts as a crash.
TrieChildEnd childEnd(int status) {
    if (WIFSIGNALED(status)) {
        return WTERMSIG(status) == SIGALRM ? TrieChildEnd::TimedOut : TrieChildEnd::Crashed;
    }
    if (!WIFEXITED(status)) return TrieChildEnd::Crashed;
    switch (WEXITSTATUS(status)) {
        case 0:
            return TrieChildEnd::Sent;
        case 1:
            return TrieChildEnd::Unsent;
        case 2:
            return TrieChildEnd::Refused;
        case 3:
            return TrieChildEnd::OutOfMemory;
        default:
            return TrieChildEnd::Crashed;
    }
}

// Needs model.keys filled first: the record at position id belongs to the word with that id, so
// the file must hold exactly one record per key.
bool parseUnigrams(const std::string& unigramPath, const std::string& unigrams,
                   LanguageModel& model, std::string* error) {
    const size_t count = model.keys.size();
    if (unigrams.size() != count * MODEL_UNIGRAM_RECORD) {
        *error = unigramPath + " holds " + std::to_string(unigrams.size()) + " bytes, not " +
                 std::to_string(count * MODEL_UNIGRAM_RECORD) + " for the " +
                 std::to_string(count) + " words of its index";
        return false;
    }
    model.costs.resize(count);
    model.backoffs.resize(count);
    for (size_t id = 0; id < count; ++id) {
        // The cost sits at offset 0 of the record and the backoff at offset 2.
        model.costs[id] = le16(&unigrams[id * MODEL_UNIGRAM_RECORD]);
        model.backoffs[id] = le16(&unigrams[id * MODEL_UNIGRAM_RECORD + 2]);
    }
    return true;
}

// Needs model.keys, which bounds both word ids of a pair. An empty file is accepted and gives no
// bigrams. On failure the vector may be partly filled; the callers reset the whole model.
bool parseBigrams(const std::string& bigramPath, const std::string& bigrams, LanguageModel& model,
                  std::string* error) {
    const size_t count = model.keys.size();
    if (bigrams.size() % MODEL_BIGRAM_RECORD != 0) {
        *error = bigramPath + " is cut off: " + std::to_string(bigrams.size()) +
                 " bytes, not whole records of " + std::to_string(MODEL_BIGRAM_RECORD);
        return false;
    }
    const size_t pairs = bigrams.size() / MODEL_BIGRAM_RECORD;
    model.bigrams.resize(pairs);
    for (size_t i = 0; i < pairs; ++i) {
        const char* record = &bigrams[i * MODEL_BIGRAM_RECORD];
        ModelBigram& pair = model.bigrams[i];
        pair = ModelBigram{le32(record), le32(record + 4), le16(record + 8), le16(record + 10)};
        if (pair.word >= count || pair.previous >= count) {
            *error = bigramPath + " record " + std::to_string(i) + " names word " +
                     std::to_string(std::max(pair.word, pair.previous)) + ", beyond the " +
                     std::to_string(count) + " of " + MODEL_UNIGRAM_INDEX +
                     " (a model of another kind?)";
            return false;
        }
    }
    return true;
}

// The 3-grams when their file is there and names only words and 2-grams there are.
void readTrigrams(const std::string& folder, LanguageModel& model) {
    std::string bytes, ignored;
    // Trigrams are optional, so a missing file or a partial record leaves the model without them
    // instead of failing the load. readWholeFile writes through its error pointer, hence the
    // throwaway string.
    if (!readWholeFile(folder + "/" + MODEL_TRIGRAMS, bytes, &ignored) ||
        bytes.size() % MODEL_TRIGRAM_RECORD != 0)
        return;
    const size_t count = bytes.size() / MODEL_TRIGRAM_RECORD;
    model.trigrams.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const char* record = &bytes[i * MODEL_TRIGRAM_RECORD];
        ModelTrigram& t = model.trigrams[i];
        t = ModelTrigram{le32(record), le32(record + 4), le16(record + 8)};
        // context is a position in model.bigrams, so the bigrams must be loaded before this runs.
        // One record out of range drops all trigrams.
        if (t.word >= model.keys.size() || t.context >= model.bigrams.size()) {
            model.trigrams.clear();
            return;
        }
    }
}

bool readModel(const std::string& folder, LanguageModel& model, std::string* error) {
    const std::string indexPath = folder + "/" + MODEL_UNIGRAM_INDEX;
    std::string index;
    if (!readWholeFile(indexPath, index, error)) return false;
    TrieReply reply;
    // False here means the pipe or fork failed, so errno explains it. Trouble inside the child
    // arrives through reply.end and is reported by parseTrieReply.
    if (!readTrieInChild(index, reply)) {
        *error = std::string("cannot read ") + indexPath + ": " + std::strerror(errno);
        return false;
    }
    if (!parseTrieReply(indexPath, reply, model.keys, error)) return false;

    const std::string unigramPath = folder + "/" + MODEL_UNIGRAMS;
    std::string unigrams;
    if (!readWholeFile(unigramPath, unigrams, error)) return false;
    if (!parseUnigrams(unigramPath, unigrams, model, error)) return false;

    const std::string bigramPath = folder + "/" + MODEL_BIGRAMS;
    std::string bigrams;
    if (!readWholeFile(bigramPath, bigrams, error)) return false;
    if (!parseBigrams(bigramPath, bigrams, model, error)) return false;
    readTrigrams(folder, model);
    return true;
}

}  // namespace

// On failure error is written without a null check, so callers must pass a valid pointer.
bool readWholeFile(const std::string& path, std::string& out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    // With an empty file this sets failbit on text, not on in, so the read still succeeds with an
    // empty result.
    text << in.rdbuf();
    if (in.bad()) {
        *error = "cannot read " + path;
        return false;
    }
    out = std::move(text).str();
    return true;
}

// A cost is a negated base-10 logarithm in fixed steps: 0 gives probability 1, and
// MODEL_COST_UNITS_PER_DECADE gives 0.1.
double modelProbability(uint16_t cost) {
    return std::pow(10.0, -static_cast<double>(cost) / MODEL_COST_UNITS_PER_DECADE);
}

// The model is reset before loading and again on failure, so a caller gets either a complete model
// or an empty one.
bool readLanguageModel(const std::string& folder, LanguageModel& model, std::string* error) {
    model = LanguageModel();
    if (readModel(folder, model, error)) return true;
    model = LanguageModel();
    return false;
}

bool readTrieInChild(const std::string& index, TrieReply& reply) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_t child = fork();
    if (child < 0) {
        // close may overwrite errno, which the caller uses to report the failed fork.
        const int forkError = errno;
        close(fds[0]);
        close(fds[1]);
        errno = forkError;
        return false;
    }
    if (child == 0) {
        close(fds[0]);
        // sendKeys never returns, so the child cannot fall through into the parent's code below.
        sendKeys(index, fds[1]);
    }
    // The parent must drop its own write end, or read would never see end of file once the child
    // is gone.
    close(fds[1]);
    reply.bytes.clear();
    char chunk[1 << 16];
    // The pipe is drained before waitpid: a child blocked on a full pipe would never exit if the
    // parent waited first.
    for (;;) {
        ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        reply.bytes.append(chunk, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    reply.end = childEnd(status);
    return true;
}

bool parseTrieReply(const std::string& indexPath, const TrieReply& reply,
                    std::vector<std::string>& keys, std::string* error) {
    const std::string& got = reply.bytes;
    if (reply.end == TrieChildEnd::Refused) {
        std::string what = got;
        // Newlines are removed so the quoted exception text stays on one line.
        what.erase(std::remove(what.begin(), what.end(), '\n'), what.end());
        *error = indexPath + " is no MARISA trie (" + what + ")";
        return false;
    }
    if (reply.end != TrieChildEnd::Sent) {
        *error =
            indexPath + " is damaged: reading it " +
            (reply.end == TrieChildEnd::TimedOut      ? std::string("took too long")
             : reply.end == TrieChildEnd::OutOfMemory ? std::string("asked for too much memory")
                                                      : std::string("failed"));
        return false;
    }
    size_t pos = 0;
    auto take = [&](uint32_t* v) {
        // pos never passes got.size(), so the unsigned subtraction cannot wrap.
        if (got.size() - pos < 4) return false;
        *v = le32(&got[pos]);
        pos += 4;
        return true;
    };
    uint32_t count = 0;
    if (!take(&count)) {
        *error = indexPath + " is damaged: no key count";
        return false;
    }
    // Each key takes its id and length at least: a count the bytes cannot hold is
    // refused before anything is made for it (a damaged trie can claim billions).
    if (count > (got.size() - pos) / 8) {
        *error = indexPath + " is damaged: its keys do not match its key count";
        return false;
    }
    keys.assign(count, std::string());
    std::vector<char> seen(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = 0, length = 0;
        // The order matters: id is checked against count before it indexes seen. Since count
        // records must carry distinct ids below count, every slot in keys has been filled once the
        // loop ends.
        if (!take(&id) || !take(&length) || id >= count || seen[id] || got.size() - pos < length) {
            *error = indexPath + " is damaged: its keys do not match its key count";
            return false;
        }
        seen[id] = 1;
        keys[id].assign(got, pos, length);
        pos += length;
    }
    return true;
}

// Runs the same checks as readLanguageModel on a trie reply and file contents the caller supplies,
// without reading files or forking. folder only serves the error messages, and no trigrams are
// loaded.
bool parseLanguageModel(const std::string& folder, const TrieReply& trie,
                        const std::string& unigrams, const std::string& bigrams,
                        LanguageModel& model, std::string* error) {
    model = LanguageModel();
    if (parseTrieReply(folder + "/" + MODEL_UNIGRAM_INDEX, trie, model.keys, error) &&
        parseUnigrams(folder + "/" + MODEL_UNIGRAMS, unigrams, model, error) &&
        parseBigrams(folder + "/" + MODEL_BIGRAMS, bigrams, model, error))
        return true;
    model = LanguageModel();
    return false;
}
