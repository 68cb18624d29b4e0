#include "dictionary/learning.h"

#include <cstring>

#include "common/module_state.h"
#include "common/sjis.h"
#include "composition/cycle.h"
#include "dictionary/dict_file.h"
#include "dictionary/dictionary_state_internal.h"

namespace yomibo {

namespace {

static_assert(sizeof(DictionaryState::learnedWord) == LEARN_WORD_SIZE);

DictionaryState& dictionary() {
    return writableDictionaryState();
}

[[maybe_unused]] const int learningRegistered =
    registerModuleStateReset([] { dictionary().learnedWord[0] = 0; });

// Bytes a line adds around its fields: the separating spaces, CR LF, terminator.
constexpr size_t WORD_LINE_EXTRA = 1 + 2 + 1;
constexpr size_t PHRASE_LINE_EXTRA = 1 + 1 + 2 + 1;

// One commit's keys: the word's normalised reading and the context key (the
// tail of the previous word).
struct LearnKeys {
    char reading[READING_SIZE] = {};
    char context[READING_SIZE] = {};
};

// No field of a dictionary line may hold a separator, a line end or another
// control byte (isFieldByte), nor be malformed Shift-JIS (the reader would skip
// the whole line).
bool isFieldText(const char* text) {
    size_t length = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p, ++length) {
        if (!isFieldByte(*p)) return false;
    }
    return isWellFormedSjis(text, length);
}

// keys.reading := normalizeReading of text; false when text does not fit it.
bool takeReading(LearnKeys& keys, const char* text) {
    keys.reading[0] = 0;
    if (std::strlen(text) >= static_cast<size_t>(READING_SIZE)) return false;
    normalizeReading(text, keys.reading, 0);
    return true;
}

// keys.context := the tail of previousWord; false when previousWord is too long for it.
bool takeContext(LearnKeys& keys, const char* previousWord) {
    if (std::strlen(previousWord) >= static_cast<size_t>(READING_SIZE)) return false;
    std::strcpy(keys.context, previousWord);
    trimToTail(keys.context, CONTEXT_TAIL_BYTES);
    return true;
}

// Whether word may be written with the reading in keys.
bool fitsWordLine(const LearnKeys& keys, const char* word) {
    size_t wordLength = std::strlen(word);
    return wordLength > 0 && wordLength < static_cast<size_t>(LEARN_WORD_SIZE) &&
           isFieldText(word) && isFieldText(keys.reading) &&
           wordLength + std::strlen(keys.reading) + WORD_LINE_EXTRA <=
               static_cast<size_t>(LEARN_LINE_SIZE);
}

bool fitsPhraseLine(const LearnKeys& keys, const char* word) {
    return isFieldText(keys.context) && std::strlen(keys.context) + std::strlen(word) +
                                                std::strlen(keys.reading) + PHRASE_LINE_EXTRA <=
                                            static_cast<size_t>(LEARN_LINE_SIZE);
}

// learnedWord := word (which fitsWordLine has checked); returns learnedWord.
const char* keepWord(const char* word) {
    std::strcpy(dictionary().learnedWord, word);
    return dictionary().learnedWord;
}

struct PhraseOutcome {
    const char* result;
    bool found;
};

// Moves the line context/word/reading to the front of its phrase bucket, or
// writes it there when learning is on and this is no registration.
PhraseOutcome learnPhrase(const LearnKeys& keys, const char* word, int registerMode) {
    if (!dictionary().phraseDict.available(bucketOf(keys.context))) return {nullptr, false};
    LineAt at;
    if (findPhraseLine(keys.context, word, keys.reading, &at)) {
        const char* result = keepWord(word);
        // Its result may be ignored: a failed rewrite leaves the bucket as it was, so
        // the line is still there, only not moved up; it was found, and counts so.
        dictionary().phraseDict.moveToFront(at);
        return {result, true};
    }
    if (registerMode || !settings.saveDic || !fitsPhraseLine(keys, word)) return {nullptr, false};
    // Learning never reports a failed write: the bucket stays as it was (nothing
    // of it is lost), only this phrase is not learned, and the commit goes on.
    if (!writePhraseLine(keys.context, word, keys.reading)) dictionary().learnWriteFailed = true;
    return {keepWord(word), false};
}

const char* learnWordLine(const LearnKeys& keys, const char* word, int registerMode,
                          PhraseOutcome phrase) {
    const char* result = phrase.result;
    if (!dictionary().wordDict.available(bucketOf(keys.reading))) return result;
    LineAt at;
    if (findWordLine(keys.reading, word, &at)) {
        if (!result) result = keepWord(word);
        // As for the phrase line: a failed move keeps the line where it was.
        dictionary().wordDict.moveToFront(at);
        return result;
    }
    if (phrase.found) return result;
    if (!registerMode && !settings.saveDic) return result;
    // As for the phrase line: a failed write leaves the bucket whole and only this
    // word unlearned; the word still stands as the context of the next commit.
    if (!writeWordLine(keys.reading, word)) dictionary().learnWriteFailed = true;
    return result ? result : keepWord(word);
}

}  // namespace

int isLearnableWord(const char* word, const char* wordReading) {
    LearnKeys keys;
    return word && wordReading && takeReading(keys, wordReading) && fitsWordLine(keys, word);
}

int learnablePhrase(const char* previousWord, const char* word, const char* wordReading,
                    char* context, char* normalReading) {
    LearnKeys keys;
    if (!word || !wordReading || !takeReading(keys, wordReading) || !fitsWordLine(keys, word) ||
        keys.reading[0] == 0 || !previousWord || !previousWord[0] ||
        !takeContext(keys, previousWord) || !fitsPhraseLine(keys, word))
        return 0;
    std::strcpy(context, keys.context);
    std::strcpy(normalReading, keys.reading);
    return 1;
}

const char* learnWord(const char* previousWord, const char* word, const char* wordReading,
                      int registerMode) {
    dictionary().learnWriteFailed = false;
    LearnKeys keys;
    if (!wordReading || !takeReading(keys, wordReading) || keys.reading[0] == 0) return nullptr;
    if (!word) word = "";
    if (word[0] && !fitsWordLine(keys, word)) return nullptr;  // would break the line format
    RewriteBatch batch;  // the phrase and the word rewrite made durable together

    // The context key is taken before learnedWord, which previousWord usually
    // is, is overwritten. A previous word too long for the key gives no context.
    PhraseOutcome phrase{nullptr, false};
    if (previousWord && previousWord[0] && word[0] && takeContext(keys, previousWord))
        phrase = learnPhrase(keys, word, registerMode);
    if (!word[0]) return phrase.result;
    return learnWordLine(keys, word, registerMode, phrase);
}

}  // namespace yomibo
