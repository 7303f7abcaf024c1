#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/env.hpp"

namespace vantrel::testing {

// Sets (or, with nullopt, removes) one variable for a test and puts the old
// value back afterwards. Through the platform's own environment calls, so it
// serves both backends.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::optional<std::string>& value)
        : name_(std::move(name)), old_(platform::read_env(name_)) {
        EXPECT_TRUE(value ? platform::set_env(name_, *value).has_value()
                          : platform::unset_env(name_).has_value())
            << name_;
    }
    ~ScopedEnv() {
        if (old_.state == platform::EnvState::unset) {
            (void)platform::unset_env(name_);
        } else {
            (void)platform::set_env(name_, old_.text);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    platform::EnvValue old_;
};

}  // namespace vantrel::testing
