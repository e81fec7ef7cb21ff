// The spinner's steps as each place gets them. No console is started here, so
// the steps drawn on "the terminal" land in standard output's queue, one
// character each, and can be read back in the order drawn.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "output.h"
#include "screen/screen.h"

static const std::string phases = "|/-\\";

// A clock that moves on by ms_per_look at every look.
static int64_t fake_now = 0;
static int64_t ms_per_look = 0;
static int64_t fake_clock()
{
    return fake_now += ms_per_look;
}

// What count steps of a spinner at place write, the last one included if it
// was held back; the clock moves on by look_ms at each look.
static std::string steps_written(screen_place place, std::size_t count, int64_t look_ms = 0)
{
    static out_sink out;
    init_sink(out, -1, false);
    spinner sp;
    init_spinner(sp, place);
    fake_now = 1000;
    ms_per_look = look_ms;
    sp.clock = fake_clock;
    status_steps(out, sp, count);
    finish_status(out, sp);
    return std::string(out.buf, out.len);
}

static int phase_of(char c)
{
    return static_cast<int>(phases.find(c));
}

// Draws allowed about 30 times a second, landing every other clock look (20
// ms a look, 255 steps apart) or at every look (40 ms): drawn at once, the
// phases drawn would go "| - | -" or turn backwards. Every step drawn is the
// phase after the one drawn before it, and the last drawn is the last step's.
TEST(Spinner, DrawnStepsTurnInOrderWhateverTheClock)
{
    const std::size_t steps = 255 * 40 + 2;
    for (int64_t look_ms : {5, 20, 40}) {
        std::string drawn = steps_written(screen_place::terminal, steps, look_ms);
        ASSERT_GE(drawn.size(), 5u) << look_ms << " ms a look: drawn [" << drawn << "]";
        for (char c : drawn)
            ASSERT_NE(phases.find(c), std::string::npos) << look_ms << " ms a look: drawn [" << drawn << "]";
        for (std::size_t i = 1; i + 1 < drawn.size(); ++i)
            EXPECT_EQ((phase_of(drawn[i - 1]) + 1) % 4, phase_of(drawn[i]))
                << look_ms << " ms a look: draw " << i << " of [" << drawn << "]";
        EXPECT_EQ((phase_of(drawn[0]) + static_cast<int>(steps - 1)) % 4, phase_of(drawn.back()))
            << look_ms << " ms a look: the last draw of [" << drawn << "]";
    }
}

// A file or a pipe gets every step; a terminal the console does not draw on
// gets none, though the steps are still counted, as the phase shows after.
TEST(Spinner, FileGetsEveryStepAndAnUndrawnTerminalNone)
{
    std::string first = steps_written(screen_place::output, 6);
    ASSERT_EQ(6u, first.size());
    for (std::size_t i = 1; i < first.size(); ++i)
        EXPECT_EQ((phase_of(first[i - 1]) + 1) % 4, phase_of(first[i])) << "steps [" << first << "]";
    EXPECT_EQ("", steps_written(screen_place::nowhere, 3));
    // Four steps on from the last one written: its own phase again.
    EXPECT_EQ(std::string(1, first.back()), steps_written(screen_place::output, 1));
}

// On the terminal a draw falls due at most once in 33 ms of the clock, which
// is read once in 255 steps: with the clock moving look_ms a look over
// `looks` looks, the draws come one an interval, besides the first and the
// one the end makes, neither one a look (the throttle gone) nor none at all
// (the throttle the wrong way round).
TEST(Spinner, DrawnAtMostAboutThirtyTimesASecond)
{
    const int64_t interval_ms = 33;
    struct clock_case {
        int64_t look_ms;
        std::size_t looks;
    };
    const clock_case cases[] = {
        {1, 330},  // a fast clock: one look in 33 is drawn
        {5, 140},  // one look in 7
        {40, 20},  // each look is past the interval: each is drawn
    };
    for (const clock_case& c : cases) {
        int64_t elapsed_ms = c.look_ms * static_cast<int64_t>(c.looks);
        std::string drawn = steps_written(screen_place::terminal, 255 * c.looks, c.look_ms);
        std::size_t most = static_cast<std::size_t>(elapsed_ms / interval_ms) + 2;
        std::size_t least = static_cast<std::size_t>(elapsed_ms / (interval_ms + c.look_ms));
        EXPECT_LE(drawn.size(), most) << c.look_ms << " ms a look over " << c.looks << " looks: [" << drawn << "]";
        EXPECT_GE(drawn.size(), least) << c.look_ms << " ms a look over " << c.looks << " looks: [" << drawn << "]";
    }
}
