#pragma once

#include <optional>
#include <string>

#include "platform/env.hpp"

namespace vantrel::testing {

// Sets an environment variable (or removes it, for no value) for the life of
// the object, then restores it. Through the platform's own environment calls,
// so it serves both backends.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        platform::EnvValue old = platform::read_env(name_);
        if (old.state != platform::EnvState::unset) old_ = std::move(old.text);
        apply(value);
    }
    ~ScopedEnv() { apply(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    void apply(const std::optional<std::string>& value) {
        if (value) {
            (void)platform::set_env(name_, *value);
        } else {
            (void)platform::unset_env(name_);
        }
    }

    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace vantrel::testing
