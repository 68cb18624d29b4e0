/*
 * Checks the serving side of the program without opening a network connection: JSON bodies go
 * straight into the request parsers, and the result or the one-line reason for refusal is compared
 * with a table. The queue tests then exercise the hand-over between a thread that waits in `call`
 * and the user-interface thread that takes work with `runOne`, including late answers, timeouts, a
 * full queue and closing. In some of them a helper thread plays the user interface; in others the
 * test thread does so itself, which lets it decide when work runs. The last tests decode an
 * encoded screen again with libpng and look up the files built into the program.
 */
#include "sip/serve.h"

#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "sip/dict_endpoints.h"
#include "sip/web/assets.h"

namespace {

using namespace std::chrono_literals;

// One text column serves both outcomes: a parsed pen is flattened to text such as "120,250,1"
// before it is compared, so a row needs no separate fields for the point.
struct PenCase {
    const char* body;
    bool ok;
    const char* reasonOrPoint;  // the reason, or "x,y,down"
};

TEST(ServeRequests, PenBodiesAreCheckedBeforeTheyReachTheDevice) {
    // The accepted rows touch the corners 0,0 and 239,319, and the refused ones lie one step
    // outside. The 20-digit number is an integer to JSON, so its reason must be the range and not
    // the type. Unknown fields such as "extra" are ignored.
    const PenCase cases[] = {
        {R"({"x":120,"y":250,"down":true})", true, "120,250,1"},
        {R"({"x":0,"y":0,"down":false})", true, "0,0,0"},
        {R"({"x":239,"y":319,"down":true,"extra":1})", true, "239,319,1"},
        {R"({"x":240,"y":10,"down":true})", false, "\"x\" is outside 0..239"},
        {R"({"x":-1,"y":10,"down":true})", false, "\"x\" is outside 0..239"},
        {R"({"x":10,"y":320,"down":true})", false, "\"y\" is outside 0..319"},
        {R"({"x":18446744073709551615,"y":1,"down":true})", false, "\"x\" is outside 0..239"},
        {R"({"x":1.5,"y":1,"down":true})", false, "\"x\" is not an integer"},
        {R"({"x":"1","y":1,"down":true})", false, "\"x\" is not an integer"},
        {R"({"y":1,"down":true})", false, "\"x\" is missing"},
        {R"({"x":1,"down":true})", false, "\"y\" is missing"},
        {R"({"x":1,"y":1})", false, "\"down\" must be true or false"},
        {R"({"x":1,"y":1,"down":1})", false, "\"down\" must be true or false"},
        {R"([1,2,true])", false, "the body is not a JSON object"},
        {R"({"x":1,)", false, "the body is not a JSON object"},
        {"", false, "the body is not a JSON object"},
    };
    for (const PenCase& c : cases) {
        SCOPED_TRACE(c.body);
        PenRequest pen;
        std::string reason;
        // A wrong verdict ends the test here, because comparing the point or the reason would then
        // mean nothing.
        ASSERT_EQ(parsePenRequest(c.body, &pen, &reason), c.ok) << reason;
        if (c.ok)
            EXPECT_EQ(
                std::to_string(pen.x) + "," + std::to_string(pen.y) + "," + (pen.down ? "1" : "0"),
                c.reasonOrPoint);
        else
            EXPECT_EQ(reason, c.reasonOrPoint);
    }
}

// Holds std::string where PenCase holds pointers, because some bodies are put together at run time
// from SERVE_DIR_LIMIT.
struct DialogCase {
    std::string body;
    bool ok;
    std::string commandOrReason;
};

TEST(ServeRequests, DialogBodiesBecomeTheScriptsDialogCommands) {
    // One character over the limit. Together with the row of exactly SERVE_DIR_LIMIT characters it
    // pins the boundary: 259 pass and 260 are refused.
    const std::string longDir(SERVE_DIR_LIMIT + 1, 'd');
    // The bodies are raw literals, so JSON sees two backslashes in \\Dic2 and decodes them to one,
    // which the ordinary literal of the expected command also stands for. Likewise \n in a body is
    // a JSON escape: the line break exists only after decoding, and has to be caught there because
    // a command is a single line.
    const DialogCase cases[] = {
        {R"({"command":"dir","text":"\\Dic2"})", true, "dir \\Dic2"},
        {R"({"command":"dir","text":"\\My Dic"})", true, "dir \\My Dic"},
        {R"({"command":"dir","text":""})", true, "dir "},
        {R"({"command":"dir","text":")" + std::string(SERVE_DIR_LIMIT, 'd') + R"("})", true,
         "dir " + std::string(SERVE_DIR_LIMIT, 'd')},
        {R"({"command":"dir","text":")" + longDir + R"("})", false,
         "\"text\" is longer than 259 characters"},
        {R"({"command":"dir","text":"a\nb"})", false, "\"text\" holds a line break"},
        {R"({"command":"dir"})", false, "\"text\" is missing"},
        {R"({"command":"layout","value":"Roma"})", true, "layout Roma"},
        {R"({"command":"layout","value":"Kana"})", true, "layout Kana"},
        {R"({"command":"layout","value":"roma"})", false, "\"value\" must be \"Kana\" or \"Roma\""},
        {R"({"command":"learn","value":true})", true, "learn on"},
        {R"({"command":"learn","value":"off"})", true, "learn off"},
        {R"({"command":"predict","value":false})", true, "predict off"},
        {R"({"command":"predict","value":"on"})", true, "predict on"},
        {R"({"command":"predict","value":1})", false,
         "\"value\" must be true, false, \"on\" or \"off\""},
        {R"({"command":"learn"})", false, "\"value\" must be true, false, \"on\" or \"off\""},
        {R"({"command":"ok"})", true, "ok"},
        {R"({"command":"close"})", true, "close"},
        {R"({"command":"apply"})", false, "unknown dialog command: apply"},
        // The reason stays on one line whatever the body holds.
        {R"({"command":"x\ny\r"})", false, "unknown dialog command: x\\x0Ay\\x0D"},
        {R"({"command":7})", false, "\"command\" is not a string"},
        {R"({})", false, "\"command\" is missing"},
        {R"("ok")", false, "the body is not a JSON object"},
    };
    for (const DialogCase& c : cases) {
        // Cut short because the directory rows run to hundreds of characters and would swamp a
        // failure message.
        SCOPED_TRACE(c.body.substr(0, 80));
        std::string command, reason;
        ASSERT_EQ(parseDialogRequest(c.body, &command, &reason), c.ok) << reason;
        EXPECT_EQ(c.ok ? command : reason, c.commandOrReason);
    }
}

TEST(ServeRequests, ClipTextIsTakenVerbatimUpToItsLimit) {
    std::string text, reason;
    // The semicolon and the words after it stay plain text, although a script would read them as a
    // second command. The escaped \n arrives as a real line break, which the dialog's "dir" text
    // may not hold.
    ASSERT_TRUE(parseClipRequest(R"({"text":"かな; tap x\n"})", &text, &reason)) << reason;
    EXPECT_EQ(text, "かな; tap x\n");
    // `text` still holds the previous clip here, so this also shows that an empty text overwrites
    // it instead of leaving it alone.
    ASSERT_TRUE(parseClipRequest(R"({"text":""})", &text, &reason));
    EXPECT_EQ(text, "");

    // The limit counts the decoded text, not the body: this body is longer than 65536 bytes
    // because of its JSON wrapping and still passes. One more "b" makes 65537 and is refused.
    const std::string limit(SERVE_CLIP_LIMIT, 'a');
    ASSERT_TRUE(parseClipRequest(R"({"text":")" + limit + R"("})", &text, &reason));
    EXPECT_EQ(text.size(), SERVE_CLIP_LIMIT);
    EXPECT_FALSE(parseClipRequest(R"({"text":")" + limit + R"(b"})", &text, &reason));
    EXPECT_EQ(reason, "\"text\" is longer than 65536 bytes");

    EXPECT_FALSE(parseClipRequest(R"({"text":5})", &text, &reason));
    EXPECT_EQ(reason, "\"text\" is not a string");
    EXPECT_FALSE(parseClipRequest(R"({})", &text, &reason));
    EXPECT_EQ(reason, "\"text\" is missing");
    // Text that is not UTF-8 is no JSON string.
    EXPECT_FALSE(parseClipRequest("{\"text\":\"\xFF\"}", &text, &reason));
    EXPECT_EQ(reason, "the body is not a JSON object");
    // The clipboard would end its text there and drop the rest unseen.
    for (const char* body : {R"({"text":"\u0000"})", R"({"text":"a\u0000b"})"}) {
        // The raw literals hold the six characters of the escape and no zero byte, so the C string
        // reaches the parser whole and U+0000 appears only once JSON is decoded.
        SCOPED_TRACE(body);
        EXPECT_FALSE(parseClipRequest(body, &text, &reason));
        EXPECT_EQ(reason, "\"text\" holds U+0000");
    }
}

// Every body is read the same way: one reason for anything that is not a JSON
// object, and a bound on nesting, whichever request it is for.
TEST(ServeRequests, EveryBodyIsAJsonObjectOfBoundedDepth) {
    // The object itself is level 1 and the loop opens SERVE_JSON_DEPTH_LIMIT - 1 arrays inside it.
    // With the limit of 8 that makes 1 + 7 = 8 levels for `deepest`, while the extra "[1]" brings
    // `tooDeep` to 9.
    std::string nested = "{\"a\":";
    for (int i = 1; i < SERVE_JSON_DEPTH_LIMIT; ++i) nested += "[";
    std::string deepest = nested + "1" + std::string(SERVE_JSON_DEPTH_LIMIT - 1, ']') + "}";
    std::string tooDeep = nested + "[1]" + std::string(SERVE_JSON_DEPTH_LIMIT - 1, ']') + "}";
    // The outermost value is an array, yet the expected reason is the nesting: depth is judged
    // before the kind of the value. A reader that recursed freely through 100000 levels could
    // exhaust its stack.
    std::string huge = std::string(100000, '[') + std::string(100000, ']');
    const struct {
        std::string body;
        const char* reason;  // nullptr: taken
    } cases[] = {
        {"{}", nullptr},
        {R"({"extra":[1,{"b":2}]})", nullptr},
        {deepest, nullptr},
        {tooDeep, "the body nests deeper than 8 levels"},
        {huge, "the body nests deeper than 8 levels"},
        {"garbage", "the body is not a JSON object"},
        {"[]", "the body is not a JSON object"},
        {"", "the body is not a JSON object"},
        {"{} x", "the body is not a JSON object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 40));
        // Takes both output words of parseDictWordRequest below; they are never read, so sharing
        // one variable does no harm.
        std::string reason, unused;
        bool taken = bodilessRequest(c.body, &reason);
        EXPECT_EQ(taken, c.reason == nullptr) << reason;
        if (c.reason != nullptr) {
            EXPECT_EQ(reason, c.reason);
        }
        // The requests with fields give the same reasons for the same bodies.
        PenRequest pen;
        std::string penReason;
        // Only refused bodies are compared. A body such as {} is fine for a request without fields
        // but fails parsePenRequest for another reason, the missing "x".
        if (c.reason != nullptr) {
            EXPECT_FALSE(parsePenRequest(c.body, &pen, &penReason));
            EXPECT_EQ(penReason, c.reason);
            EXPECT_FALSE(parseDictWordRequest(c.body, &unused, &unused, &penReason));
            EXPECT_EQ(penReason, c.reason);
        }
    }
}

TEST(ServeRequests, TypingIntoTheApplicationTakesOnePrintableAsciiCharacter) {
    // Zero can mark refusal because the accepted characters run from space to ~, so none of them
    // is 0. The refused rows include U+007F, the code right after ~, and a full-width 7, which is
    // a single character but not ASCII.
    const struct {
        const char* body;
        char16_t character;  // 0: refused with the reason
        const char* reason;
    } cases[] = {
        {R"({"text":"7"})", u'7', ""},
        {R"({"text":" "})", u' ', ""},
        {R"({"text":"~"})", u'~', ""},
        {R"({"text":""})", 0, "\"text\" must be one printable ASCII character"},
        {R"({"text":"12"})", 0, "\"text\" must be one printable ASCII character"},
        {R"({"text":"\n"})", 0, "\"text\" must be one printable ASCII character"},
        {R"({"text":"\u007f"})", 0, "\"text\" must be one printable ASCII character"},
        {R"({"text":"７"})", 0, "\"text\" must be one printable ASCII character"},
        {R"({"text":7})", 0, "\"text\" is not a string"},
        {R"({})", 0, "\"text\" is missing"},
        {"7", 0, "the body is not a JSON object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        char16_t character = 0;
        std::string reason;
        EXPECT_EQ(parseAppTypeRequest(c.body, &character, &reason), c.character != 0);
        if (c.character != 0) {
            EXPECT_EQ(character, c.character);
        } else {
            EXPECT_EQ(reason, c.reason);
        }
    }
}

TEST(ServeRequests, TheKeyboardSwitchTakesKanaOrRoma) {
    // The numbers are those the scripts write with `reg SoftKey dword`: 1 brings up the kana
    // keyboard and 2 the romaji one. The names are matched with their case, so "roma" is refused.
    const struct {
        const char* body;
        int softKey;  // 0: refused with the reason
        const char* reason;
    } cases[] = {
        {R"({"layout":"Kana"})", 1, ""},
        {R"({"layout":"Roma"})", 2, ""},
        {R"({"layout":"roma"})", 0, "\"layout\" must be \"Kana\" or \"Roma\""},
        {R"({"layout":2})", 0, "\"layout\" is not a string"},
        {R"({})", 0, "\"layout\" is missing"},
        {"Roma", 0, "the body is not a JSON object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        int softKey = 0;
        std::string reason;
        EXPECT_EQ(parseKeyboardRequest(c.body, &softKey, &reason), c.softKey != 0);
        if (c.softKey != 0) {
            EXPECT_EQ(softKey, c.softKey);
        } else {
            EXPECT_EQ(reason, c.reason);
        }
    }
}

TEST(ServeRequests, TheFeatureSwitchesTakeBooleansByName) {
    // The lines come out in a fixed order, not that of the body: the second row names convert
    // first, but its line is last. One unknown name refuses the whole body even beside a valid
    // one, and unlike the dialog's learn and predict, a switch does not take "on".
    const struct {
        const char* body;
        const char* linesOrReason;  // the reg lines joined by "; ", or the reason
        bool ok;
    } cases[] = {
        {R"({"typedFirst":true})", "TypedFirst dword 1", true},
        {R"({"convert":false,"typedFirst":false,"narrowPending":true})",
         "TypedFirst dword 0; NarrowPending dword 1; Convert dword 0", true},
        {R"({"convert":1})", "\"convert\" must be true or false", false},
        {R"({"convert":"on"})", "\"convert\" must be true or false", false},
        {R"({"Convert":true})", "unknown feature: Convert", false},
        {R"({"convert":true,"speed":true})", "unknown feature: speed", false},
        {R"({})", "no feature is named (typedFirst, narrowPending, convert, convertParts)", false},
        {"[true]", "the body is not a JSON object", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        std::vector<std::string> lines;
        std::string reason;
        ASSERT_EQ(parseFeaturesRequest(c.body, &lines, &reason), c.ok) << reason;
        std::string joined;
        // Joining the lines lets a single comparison check their text, number and order.
        for (const std::string& line : lines) joined += (joined.empty() ? "" : "; ") + line;
        EXPECT_EQ(c.ok ? joined : reason, c.linesOrReason);
    }
}

TEST(ServeRequests, TheAddressPrintedOpensInABrowser) {
    // An IPv6 address contains colons itself, so it needs brackets to keep the port apart; a name
    // or an IPv4 address goes in unchanged. Port 8080 is the default of ServeOptions, since only
    // `bind` is set.
    const struct {
        const char* bind;
        const char* address;
    } cases[] = {
        {"127.0.0.1", "http://127.0.0.1:8080/"},
        {"::1", "http://[::1]:8080/"},
        {"fe80::1%lo", "http://[fe80::1%lo]:8080/"},
        {"localhost", "http://localhost:8080/"},
    };
    for (const auto& c : cases) {
        ServeOptions options;
        options.bind = c.bind;
        EXPECT_EQ(serveAddress(options), c.address);
    }
}

// The user-interface thread of the tests: runs requests until told to stop.
class UiThread {
  public:
    // The thread starts inside this initialiser and reads `stop` at once. The short wait in runOne
    // brings the loop back to check `stop` even when no request comes.
    explicit UiThread(UiQueue& queue)
        : thread([this, &queue] {
              while (!stop) queue.runOne(10ms);
          }) {}
    // The flag has to be set before the join, or the loop would never end. Joining is required
    // too, because destroying a std::thread that is still joinable terminates the program.
    ~UiThread() {
        stop = true;
        thread.join();
    }

  private:
    // Must stay declared before `thread`: members are initialised in order of declaration, and the
    // running loop reads this flag.
    std::atomic<bool> stop{false};
    std::thread thread;
};

TEST(ServeQueue, RequestsRunOnTheUserInterfaceThreadInOrder) {
    // Declared outside the inner block so that it outlives the UiThread, which keeps a reference
    // to it.
    UiQueue queue;
    std::vector<int> order;
    std::thread::id uiThread;
    {
        // Leaving this block joins the thread, so `order` and `uiThread` are read below with no
        // one left to write them.
        UiThread ui(queue);
        for (int i = 0; i < 5; ++i) {
            // The lambda may refer to locals of the test because `call` blocks until the answer.
            // That answer releases the caller, so it comes last, after the results are recorded.
            ServeReply reply = queue.call([&, i](const std::shared_ptr<UiCall>& call) {
                order.push_back(i);
                uiThread = std::this_thread::get_id();
                call->answer(200, "done " + std::to_string(i));
            });
            EXPECT_EQ(reply.status, 200);
            EXPECT_EQ(reply.body, "done " + std::to_string(i));
        }
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_NE(uiThread, std::this_thread::get_id());
}

TEST(ServeQueue, AnAnswerMayComeAfterTheWorkHasReturned) {
    UiQueue queue;
    std::shared_ptr<UiCall> kept;
    // `call` blocks, so it needs a thread of its own; the test thread plays the user interface
    // with runOne.
    auto reply = std::async(std::launch::async, [&] {
        return queue.call([&](const std::shared_ptr<UiCall>& call) { kept = call; });
    });
    // The generous wait covers the time the other thread needs to queue its request. True means
    // that the work ran, though nothing has been answered yet.
    ASSERT_TRUE(queue.runOne(5s));
    ASSERT_NE(kept, nullptr);
    // `kept` shares ownership of the call, so it can still be answered after the work has
    // returned. The caller stays blocked until this line, and the second answer changes nothing.
    kept->answer(200, "later");
    kept->answer(500, "ignored: the first answer counts");
    EXPECT_EQ(reply.get().body, "later");
}

TEST(ServeQueue, AWaitThatRunsOutDropsTheRequestBeforeItStarts) {
    UiQueue queue;
    bool ran = false;
    // Nobody runs the queue during these 20 ms, so the wait is certain to expire.
    ServeReply reply = queue.call([&](const std::shared_ptr<UiCall>&) { ran = true; }, 20ms);
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(reply.body, "the handheld did not answer in time\n");
    // The caller has already been told that the request failed, so its work must not take effect
    // afterwards. Dropping an abandoned request counts as running nothing, hence false.
    EXPECT_FALSE(queue.runOne(10ms));
    EXPECT_FALSE(ran);
}

TEST(ServeQueue, AFullQueueRefusesAndAClosedOneAnswersEveryone) {
    UiQueue queue;
    auto work = [](const std::shared_ptr<UiCall>& call) { call->answer(200, "ran"); };
    // Requests whose handlers gave up still hold their places until the
    // user-interface thread drops them.
    for (size_t i = 0; i < SERVE_PENDING_LIMIT; ++i)
        EXPECT_EQ(queue.call(work, 1ms).body, "the handheld did not answer in time\n");
    // The queue holds exactly SERVE_PENDING_LIMIT requests, so the next one gets its own reason,
    // distinct from a timeout.
    EXPECT_EQ(queue.call(work, 1ms).body, "too many requests are waiting\n");
    // Clears out the abandoned requests. With their places still taken, the call below would be
    // refused as one too many instead of waiting.
    for (size_t i = 0; i < SERVE_PENDING_LIMIT; ++i) EXPECT_FALSE(queue.runOne(1ms));

    // The 30 s limit is far longer than the test needs, so the reply has to come from close() and
    // not from a timeout.
    auto waiting = std::async(std::launch::async, [&] { return queue.call(work, 30s); });
    // Gives the other thread time to start waiting. Should it be slower than this, it meets a
    // closed queue and gets the same reply, as the last check shows, so the test does not become
    // flaky.
    std::this_thread::sleep_for(20ms);
    queue.close();
    ServeReply answer = waiting.get();
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.body, "the handheld is stopping\n");
    EXPECT_EQ(queue.call(work).body, "the handheld is stopping\n");
}

TEST(ServePng, TheScreenIsEncodedPixelForPixel) {
    const int width = 3, height = 2;
    // Pixels are 0xRRGGBB. Pure red, green and blue, and 0x123456 with its three different bytes,
    // expose swapped channels, and the 3 by 2 shape exposes swapped width and height.
    const uint32_t pixels[] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF};
    std::string png = encodeScreenPng(pixels, width, height);
    ASSERT_FALSE(png.empty());

    // libpng's simplified API wants the structure zeroed and its version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
    // Set after the header has been read, since that call fills in the structure, and before
    // PNG_IMAGE_SIZE, which depends on the format: 3 * 2 pixels of 3 bytes give 18.
    image.format = PNG_FORMAT_RGB;
    ASSERT_EQ(image.width, 3u);
    ASSERT_EQ(image.height, 2u);
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    for (int i = 0; i < width * height; ++i) {
        // Puts the bytes back together, for example 0x12, 0x34 and 0x56 into 0x123456. There is no
        // padding between rows, so i * 3 finds a pixel across row ends.
        uint32_t back = rgb[i * 3] << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2];
        EXPECT_EQ(back, pixels[i]) << "pixel " << i;
    }

    // An empty string is how the encoder reports failure, here for missing pixels and for a width
    // of zero.
    EXPECT_TRUE(encodeScreenPng(nullptr, 3, 2).empty());
    EXPECT_TRUE(encodeScreenPng(pixels, 0, 2).empty());
}

TEST(ServePage, ThePagesFilesAreBuiltIn) {
    for (const char* path : {"/index.html", "/page.css", "/page.js"}) {
        const WebAsset* asset = findWebAsset(path);
        ASSERT_NE(asset, nullptr) << path;
        // A rough lower bound that catches a file built in empty or cut down to a stub.
        EXPECT_GT(asset->size, 100u) << path;
    }
    const WebAsset* page = findWebAsset("/index.html");
    EXPECT_STREQ(page->type, "text/html; charset=utf-8");
    // The string is built from the pointer and the size, so the check does not depend on a
    // terminating zero after the data. It also ties the page to its script: renaming one without
    // the other fails here.
    EXPECT_NE(std::string(reinterpret_cast<const char*>(page->data), page->size).find("/page.js"),
              std::string::npos);
    EXPECT_STREQ(findWebAsset("/page.js")->type, "text/javascript; charset=utf-8");
    // An unknown path gives a null pointer and no substitute page, so callers have to check before
    // using the result.
    EXPECT_EQ(findWebAsset("/missing.js"), nullptr);
}

}  // namespace
