// The reporter's history: the last lines said or shown, heard again on request without
// entering it, with its ends said.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/console.h"

namespace moravel {
namespace {

// A reporter without a console, speaking into a NullSpeech, with what its observer hears.
struct Heard {
    // With no console nothing is printed; the observer records each report as "kind: text".
    Heard() : reporter(std::make_unique<NullSpeech>()) {
        reporter.out = nullptr;
        reporter.observer = [this](std::string_view kind, std::string_view text) {
            lines.push_back(std::string(kind) + ": " + std::string(text));
        };
    }
    const std::vector<std::string>& spoken() {
        return dynamic_cast<NullSpeech&>(reporter.speech()).spoken;
    }
    // What `steps` make the reporter say, in order.
    std::vector<std::string> review(const std::vector<Review>& steps) {
        // Only the lines spoken during these steps are returned, by slicing from the count spoken
        // before them.
        const std::size_t before = spoken().size();
        for (Review step : steps) reporter.review(step);
        return {spoken().begin() + static_cast<long>(before), spoken().end()};
    }
    Reporter reporter;
    std::vector<std::string> lines;
};

// Short names for the three review steps used in the cases.
constexpr Review PREV = Review::PREVIOUS;
constexpr Review NEXT = Review::NEXT;
constexpr Review NEWEST = Review::NEWEST;

TEST(History, StepsThroughTheLinesAndSaysItsEnds) {
    using Lines = std::vector<std::string>;
    // Review starts on the newest line, so the first PREVIOUS says "two"; past the oldest it says
    // "Start of history." and stays on "one"; past the newest, "End of history.".
    const std::pair<std::vector<Review>, Lines> cases[] = {
        {{PREV}, {"two"}},
        {{PREV, PREV}, {"two", "one"}},
        {{PREV, PREV, PREV}, {"two", "one", "Start of history."}},
        {{PREV, PREV, PREV, NEXT}, {"two", "one", "Start of history.", "two"}},
        {{NEXT}, {"End of history."}},
        {{NEWEST}, {"three"}},
        {{PREV, PREV, NEWEST, NEXT}, {"two", "one", "three", "End of history."}},
        {{PREV, NEXT, NEXT}, {"two", "three", "End of history."}},
    };
    // A fresh reporter per case, and the case's last expected line labels any failure.
    for (const auto& [steps, expected] : cases) {
        Heard heard;
        heard.reporter.say("one");
        heard.reporter.show("two");  // a shown line is kept too
        heard.reporter.say("three");
        EXPECT_EQ(heard.review(steps), expected) << expected.back();
    }
}

TEST(History, ReviewsAreSaidButNeverKept) {
    Heard heard;
    // Reviewing speaks and reports "say", yet the history still holds only the one line.
    heard.reporter.say("Paused. Resume");
    heard.reporter.show();  // an empty line is not a line to hear again
    heard.reporter.review(PREV);
    heard.reporter.review(NEWEST);
    heard.reporter.review(NEXT);
    // The empty shown line reaches the observer as "show: " but is not kept.
    EXPECT_EQ(heard.reporter.history(), std::deque<std::string>{"Paused. Resume"});
    EXPECT_EQ(heard.lines,
              (std::vector<std::string>{"say: Paused. Resume", "show: ", "say: Start of history.",
                                        "say: Paused. Resume", "say: End of history."}));
}

TEST(History, AnEmptyHistoryHasOnlyItsEnds) {
    // With no lines, PREVIOUS says the start and both NEXT and NEWEST say the end.
    Heard heard;
    EXPECT_EQ(
        heard.review({PREV, NEXT, NEWEST}),
        (std::vector<std::string>{"Start of history.", "End of history.", "End of history."}));
}

TEST(History, KeepsTheLastHundredLinesAndANewLineIsWhereReviewStarts) {
    Heard heard;
    for (int i = 1; i <= 105; ++i) heard.reporter.say("line " + std::to_string(i));
    ASSERT_EQ(heard.reporter.history().size(), HISTORY_LINES);
    EXPECT_EQ(heard.reporter.history().front(), "line 6");
    std::vector<Review> back(99, PREV);
    const auto said = heard.review(back);
    EXPECT_EQ(said.front(), "line 104");
    EXPECT_EQ(said.back(), "line 6");
    EXPECT_EQ(heard.review({PREV}), std::vector<std::string>{"Start of history."});
    heard.reporter.say("line 106");
    EXPECT_EQ(heard.review({PREV, NEXT}), (std::vector<std::string>{"line 105", "line 106"}));
    EXPECT_EQ(heard.reporter.history().front(), "line 7");
}

}  // namespace
}  // namespace moravel
