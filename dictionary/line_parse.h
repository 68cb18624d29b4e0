// The parse of one dictionary line, shared by the bucket images, yomibo-dict and
// the tests' plain line reader, so that all return and skip exactly the same lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/sjis.h"
#include "dictionary/dict_file.h"

namespace yomibo {

// A bucket's bytes as the source of parseDictLine, from `position` on.
struct ByteSource {
    const std::string& bytes;
    size_t position;
    bool next(char* c) {
        if (position >= bytes.size()) return false;
        *c = bytes[position++];
        return true;
    }
    int32_t offset() const { return static_cast<int32_t>(position); }
};

// Parses the next line from src (next(&c): the next byte or false at the end;
// offset(): bytes delivered so far) into fieldCount outputs of DICT_FIELD_SIZE
// bytes. Lines over DICT_LINE_MAX bytes, with a field over DICT_FIELD_MAX
// bytes, or not well-formed Shift-JIS (SjisRule over the line's bytes: a lead
// byte without its trail byte before the LF, or a lone unused byte) are skipped
// whole. CRs are dropped, bytes after the last field ignored. False, with
// *lineLength 0, when the first output is empty:
// the end, an empty line or one beginning with a space, which ends the scan.
// With `extra` (DICT_FIELD_SIZE bytes), the field after the last one goes
// there too ("" when the line has none); it never makes a line skipped: one
// over DICT_FIELD_MAX bytes gives "".
template <typename Source>
bool parseDictLine(Source& src, char* const* outputs, int fieldCount, int32_t* lineStart,
                   int32_t* lineLength, char* extra = nullptr) {
    for (;;) {
        *lineStart = src.offset();
        for (int i = 0; i < fieldCount; ++i) outputs[i][0] = 0;
        if (extra != nullptr) extra[0] = 0;
        int field = 0;
        int length = 0;
        int extraLength = 0;  // -1: over-long
        bool overLong = false;
        bool malformed = false;
        SjisRule sjis;
        char c;
        while (src.next(&c)) {
            if (sjis.take(static_cast<unsigned char>(c)) != SjisFault::NONE) malformed = true;
            if (c == '\n') break;
            if (c == '\r') continue;
            if (c == ' ') {
                if (field < fieldCount) outputs[field][length] = 0;
                ++field;
                length = 0;
                continue;
            }
            if (field >= fieldCount) {
                if (field == fieldCount && extra != nullptr && extraLength >= 0) {
                    if (extraLength < DICT_FIELD_MAX) {
                        extra[extraLength++] = c;
                    } else {
                        extraLength = -1;
                    }
                }
                continue;
            }
            if (length < DICT_FIELD_MAX) {
                outputs[field][length++] = c;
            } else {
                overLong = true;
            }
        }
        if (field < fieldCount) outputs[field][length] = 0;
        if (extra != nullptr) extra[extraLength > 0 ? extraLength : 0] = 0;
        if (outputs[0][0] == 0) {
            *lineLength = 0;
            return false;
        }
        *lineLength = src.offset() - *lineStart;
        if (sjis.end() != SjisFault::NONE)
            malformed = true;  // a lead byte cut off by the file's end
        if (overLong || malformed || *lineLength > DICT_LINE_MAX) continue;  // skipped whole
        return true;
    }
}

}  // namespace yomibo
