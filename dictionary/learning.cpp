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
static_assert(sizeof(DictionaryState::normalisedReading) == READING_SIZE);
static_assert(sizeof(DictionaryState::contextKey) == READING_SIZE);

// learnWord's part of the folder's record, by the names learning gives it.
char* const learnedWord = writableDictionaryState().learnedWord;
char* const normalisedReading = writableDictionaryState().normalisedReading;
char* const contextKey = writableDictionaryState().contextKey;

[[maybe_unused]] const int learningRegistered =
    registerModuleStateReset([] { learnedWord[0] = 0; });

// Bytes a line adds around its fields: the separating spaces, CR LF, terminator.
constexpr size_t WORD_LINE_EXTRA = 1 + 2 + 1;
constexpr size_t PHRASE_LINE_EXTRA = 1 + 1 + 2 + 1;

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

// normalisedReading := normalizeReading of text; false when text does not fit it.
bool takeReading(const char* text) {
    normalisedReading[0] = 0;
    if (std::strlen(text) >= static_cast<size_t>(READING_SIZE)) return false;
    normalizeReading(text, normalisedReading, 0);
    return true;
}

// Whether word may be written with the reading already in normalisedReading.
bool fitsWordLine(const char* word) {
    size_t wordLength = std::strlen(word);
    return wordLength > 0 && wordLength < static_cast<size_t>(LEARN_WORD_SIZE) &&
           isFieldText(word) && isFieldText(normalisedReading) &&
           wordLength + std::strlen(normalisedReading) + WORD_LINE_EXTRA <=
               static_cast<size_t>(LEARN_LINE_SIZE);
}

bool fitsPhraseLine(const char* word) {
    return isFieldText(contextKey) && std::strlen(contextKey) + std::strlen(word) +
                                              std::strlen(normalisedReading) + PHRASE_LINE_EXTRA <=
                                          static_cast<size_t>(LEARN_LINE_SIZE);
}

// learnedWord := word (which fitsWordLine has checked); returns learnedWord.
const char* keepWord(const char* word) {
    std::strcpy(learnedWord, word);
    return learnedWord;
}

struct PhraseOutcome {
    const char* result;
    bool found;
};

// Moves the line context/word/reading to the front of its phrase bucket, or
// writes it there when learning is on and this is no registration.
PhraseOutcome learnPhrase(const char* word, int registerMode) {
    if (!selectPhraseBucket(contextKey)) return {nullptr, false};
    if (findPhraseLine(contextKey, word, normalisedReading)) {
        const char* result = keepWord(word);
        // Its result may be ignored: a failed rewrite leaves the bucket as it was, so
        // the line is still there, only not moved up; it was found, and counts so.
        writableDictionaryState().phraseDict.moveLineToFront();
        return {result, true};
    }
    if (registerMode || !settings.saveDic || !fitsPhraseLine(word)) return {nullptr, false};
    // Learning never reports a failed write: the bucket stays as it was (nothing
    // of it is lost), only this phrase is not learned, and the commit goes on.
    if (!writePhraseLine(contextKey, word, normalisedReading))
        writableDictionaryState().learnWriteFailed = true;
    return {keepWord(word), false};
}

const char* learnWordLine(const char* word, int registerMode, PhraseOutcome phrase) {
    const char* result = phrase.result;
    if (!selectWordBucket(normalisedReading)) return result;
    if (findWordLine(normalisedReading, word)) {
        if (!result) result = keepWord(word);
        // As for the phrase line: a failed move keeps the line where it was.
        writableDictionaryState().wordDict.moveLineToFront();
        return result;
    }
    if (phrase.found) return result;
    if (!registerMode && !settings.saveDic) return result;
    // As for the phrase line: a failed write leaves the bucket whole and only this
    // word unlearned; the word still stands as the context of the next commit.
    if (!writeWordLine(normalisedReading, word)) writableDictionaryState().learnWriteFailed = true;
    return result ? result : keepWord(word);
}

}  // namespace

int isLearnableWord(const char* word, const char* wordReading) {
    return word && wordReading && takeReading(wordReading) && fitsWordLine(word);
}

int learnablePhrase(const char* previousWord, const char* word, const char* wordReading,
                    char* context, char* normalReading) {
    if (!isLearnableWord(word, wordReading) || normalisedReading[0] == 0 || !previousWord ||
        !previousWord[0] || std::strlen(previousWord) >= static_cast<size_t>(READING_SIZE))
        return 0;
    std::strcpy(contextKey, previousWord);
    trimToTail(contextKey, CONTEXT_TAIL_BYTES);
    if (!fitsPhraseLine(word)) return 0;
    std::strcpy(context, contextKey);
    std::strcpy(normalReading, normalisedReading);
    return 1;
}

const char* learnWord(const char* previousWord, const char* word, const char* wordReading,
                      int registerMode) {
    writableDictionaryState().learnWriteFailed = false;
    if (!wordReading || !takeReading(wordReading) || normalisedReading[0] == 0) return nullptr;
    if (!word) word = "";
    if (word[0] && !fitsWordLine(word)) return nullptr;  // would break the line format
    RewriteBatch batch;  // the phrase and the word rewrite made durable together

    // The context key is taken before learnedWord, which previousWord usually
    // is, is overwritten. A previous word too long for the key gives no context.
    PhraseOutcome phrase{nullptr, false};
    if (previousWord && previousWord[0] && word[0] &&
        std::strlen(previousWord) < static_cast<size_t>(READING_SIZE)) {
        std::strcpy(contextKey, previousWord);
        trimToTail(contextKey, CONTEXT_TAIL_BYTES);
        phrase = learnPhrase(word, registerMode);
    }
    if (!word[0]) return phrase.result;
    return learnWordLine(word, registerMode, phrase);
}

}  // namespace yomibo
