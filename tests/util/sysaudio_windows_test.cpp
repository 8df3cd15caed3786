// The mono-mix setting as Windows keeps it, in the current user's registry hive: the value is set
// with the system's own reg command, exactly as a user or an installer would, and read back by
// the system audio check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "util/host.h"
#include "util/sysaudio.h"

namespace moravel {
namespace {

constexpr const char* KEY = "HKCU\\Software\\Microsoft\\Multimedia\\Audio";

int reg(const std::string& arguments) {
    return std::system(("reg " + arguments + " >NUL 2>&1").c_str());
}

// Leaves the key as a new prefix has it: absent.
class MonoMixRegistry : public ::testing::Test {
  protected:
    void SetUp() override { reg(std::string("delete ") + KEY + " /f"); }
    void TearDown() override { reg(std::string("delete ") + KEY + " /f"); }
};

TEST_F(MonoMixRegistry, TheValueDecidesTheWarning) {
    struct Case {
        const char* type;  // empty: the key is absent
        const char* data;
        std::optional<bool> enabled;
    };
    const Case cases[] = {
        {"", "", std::nullopt},         // the key is absent
        {"REG_DWORD", "0", false},      // switched off
        {"REG_DWORD", "1", true},       // switched on
        {"REG_QWORD", "2", true},       // any non-zero value
        {"REG_SZ", "1", std::nullopt},  // not a number: cannot be determined
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.data);
        reg(std::string("delete ") + KEY + " /f");
        if (*c.type != 0) {
            ASSERT_EQ(reg(std::string("add ") + KEY + " /v AccessibilityMonoMixState /t " + c.type +
                          " /d " + c.data + " /f"),
                      0);
        }
        EXPECT_EQ(mono_mix_enabled(), c.enabled);
        const std::vector<std::string> warnings = warnings_for("Speakers (High Definition Audio)");
        if (c.enabled == true) {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0], MONO_WARNING_WINDOWS);
        } else {
            EXPECT_TRUE(warnings.empty());
        }
    }
}

TEST_F(MonoMixRegistry, TheKeyWithoutTheValueCannotBeDetermined) {
    ASSERT_EQ(reg(std::string("add ") + KEY + " /v SomethingElse /t REG_DWORD /d 1 /f"), 0);
    EXPECT_EQ(mono_mix_enabled(), std::nullopt);
}

}  // namespace
}  // namespace moravel
