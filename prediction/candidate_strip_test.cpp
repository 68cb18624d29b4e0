// The candidate list shown by the real key field, as the panel shows it.
#include <gtest/gtest.h>

#include "controls/control_test_support.h"
#include "prediction/candidates.h"
#include "prediction/prediction_state_internal.h"
#include "public/yomibo_public.h"
#include "tools/png/pngout.h"

namespace yomibo {

namespace {

class CandidateStripTest : public ControlTest {};

// The candidate strip as the panel shows it, drawn by the real list and
// control, written as strip.png for looking at.
TEST_F(CandidateStripTest, CandidateStripPicture) {
    HWND strip = CreateWindowExW(0, u"SOFTKEY", u"", WS_CHILD | WS_VISIBLE, 19, 0,
                                 stripLayout.rowWidth, stripLayout.stripHeight, sink,
                                 reinterpret_cast<HMENU>(IDC_CANDIDATES), nullptr, nullptr);
    ASSERT_NE(strip, nullptr);
    resetCandidates();
    const char* words[][2] = {
        {"\x82\xA9\x82\xC8", "\x82\xA9\x82\xC8"},                  // かな
        {"\x89\xBC\x96\xBC", "\x82\xA9\x82\xC8"},                  // 仮名
        {"\x82\xA9\x82\xC8\x82\xE7", "\x82\xA9\x82\xC8\x82\xE7"},  // かなら
        {"\x8B\xE0", "\x82\xA9\x82\xC8"},                          // 金
        {"\x83\x4A\x83\x69", "\x82\xA9\x82\xC8"},                  // カナ
        {"\x89\xC2\x94\x5C", "\x82\xA9\x82\xC8\x82\xA4"},          // 可能
        {"\x94\xDF\x82\xB5\x82\xA2", "\x82\xA9\x82\xC8"},          // 悲しい
    };
    int shown = 0;
    for (const auto& w : words) {
        int before = writablePredictionState().candidateList.candidateCount;
        if (addCandidate(w[0], w[1]) == 0 &&
            writablePredictionState().candidateList.candidateCount == before)
            break;
        ++shown;
    }
    EXPECT_GE(shown, 5);
    SendMessageW(strip, KFM_SETITEMS, 0,
                 reinterpret_cast<LPARAM>(writablePredictionState().candidateList.candidateItems));
    SendMessageW(strip, KFM_SETSEL, 0, 1);
    ceProcessPaint();
    auto record = ceGetDrawRecord(strip, CE_RECORD_PAINT);
    int texts = 0;
    for (const CeDrawItem& d : record) texts += d.kind == CE_DRAW_TEXT;
    EXPECT_EQ(texts, writablePredictionState().candidateList.candidateCount);
    const uint32_t* screen = ceScreenPixels() + 19;  // the strip's screen position
    EXPECT_TRUE(writePng("strip.png", screen, stripLayout.rowWidth, stripLayout.stripHeight,
                         ceScreenWidth()));
    resetCandidates();
}

}  // namespace

}  // namespace yomibo
