// A language model's trie image, read by libmarisa in a child process as the
// import reads libkkc's, the child's reply checked by the parent. A refused trie
// gives one line naming the file and no keys; a read one gives the keys the
// child sent, exactly its whole reply. One fork a run: the model target fuzzes
// the reply and the records in this process.
//
// The import forks its child from the tool, a small process. Forked from this
// one, each run copied the page tables of libFuzzer's corpus and the sanitizer's
// heap, nine tenths of the run. So a helper forked at start, while this process
// is still small, runs the import's reader (its fork, pipe and wait) for each
// input and sends back the reply; this process checks it.
#include <sanitizer/allocator_interface.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "tools/dict/model.h"

namespace {

// A helper gone is a failed check here, not a SIGPIPE that keeps no input.
bool sendAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool receiveAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool sendText(int fd, const std::string& text) {
    const uint64_t size = text.size();
    return sendAll(fd, &size, sizeof size) && sendAll(fd, text.data(), text.size());
}

bool receiveText(int fd, std::string& text) {
    uint64_t size = 0;
    if (!receiveAll(fd, &size, sizeof size)) return false;
    text.resize(size);
    return receiveAll(fd, text.data(), text.size());
}

// The helper: a trie in, then whether a child ran, how it ended and its reply;
// gone with this process (its socket's end, or the parent's death signal).
[[noreturn]] void serveReads(int fd) {
    // A fault of its own must not run libFuzzer's handlers, which would keep the
    // first input as the crash: the parent sees the socket close and reports.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(sig, SIG_DFL);
    __sanitizer_set_death_callback(nullptr);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::string index;
    TrieReply reply;
    while (receiveText(fd, index)) {
        const uint8_t ran = readTrieInChild(index, reply) ? 1 : 0;
        const auto end = static_cast<uint8_t>(reply.end);
        if (!sendAll(fd, &ran, 1) || !sendAll(fd, &end, 1) || !sendText(fd, reply.bytes)) break;
        reply.bytes.clear();
        reply.bytes.shrink_to_fit();
        // The blocks ASan holds back would grow what each fork copies.
        __sanitizer_purge_allocator();
    }
    _exit(0);
}

int helper = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    const pid_t child = fork();
    if (child < 0) std::abort();
    if (child == 0) {
        close(fds[0]);
        serveReads(fds[1]);
    }
    close(fds[1]);
    helper = fds[0];
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string index(reinterpret_cast<const char*>(data), size);
    TrieReply reply;
    uint8_t ran = 0, end = 0;
    FUZZ_CHECK(sendText(helper, index) && receiveAll(helper, &ran, 1) &&
               receiveAll(helper, &end, 1) && receiveText(helper, reply.bytes));
    reply.end = static_cast<TrieChildEnd>(end);
    // No child (no pipe or process left): the reader's "cannot read" line, not the trie's doing.
    if (!ran) return 0;
    const std::string path = std::string("model/") + MODEL_UNIGRAM_INDEX;
    std::vector<std::string> keys;
    std::string error;
    if (!parseTrieReply(path, reply, keys, &error)) {
        FUZZ_CHECK(error.rfind(path, 0) == 0 && error.find('\n') == std::string::npos);
        return 0;
    }
    FUZZ_CHECK(error.empty() && reply.end == TrieChildEnd::Sent);
    // The child sends exactly the keys it counted, nothing more.
    size_t sent = 4;
    for (const std::string& key : keys) sent += 8 + key.size();
    FUZZ_CHECK(sent == reply.bytes.size());
    return 0;
}
