#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::shell::loopback {

// The name of the browser's profile folder (its user data folder) in the
// shell's data folder.
inline constexpr std::string_view browser_profile_name = "browser-profile";

// What another server that once listened on our port can have left in our
// browser profile, in a Chromium user data folder: below each of its profile
// folders ("Default", "Profile 1", ...), the service workers' registrations,
// scripts and caches ("Service Worker") and the HTTP cache ("Cache").
inline constexpr std::string_view service_worker_folder = "Service Worker";
inline constexpr std::string_view http_cache_folder = "Cache";

// True when a browser holds the user data folder `profile`: Chromium keeps a
// lock there while it runs (POSIX: the link "SingletonLock" naming
// "<host>-<pid>" of a process that lives; Windows: the file "lockfile" held
// open without sharing). What cannot be told counts as in use.
bool browser_profile_in_use(std::string_view profile);

struct ProfileCleaning {
    bool in_use = false;                // nothing was touched
    std::vector<std::string> removed;   // the folders removed, as paths
    std::vector<std::string> failures;  // what could not be removed, with the reason
};

// Removes the service-worker and HTTP-cache folders of every profile folder of
// `profile`, unless a browser uses it (deleting under a running browser would
// corrupt its state, and it would write what it holds back). Nothing is
// followed through a link: each folder is opened relative to its parent and a
// link met inside is removed itself, or stays when the system refuses that.
// A missing profile folder is nothing to clean.
ProfileCleaning clean_browser_profile(std::string_view profile);

// Cleans the profile `profile` before the browser starts on it, with a line on
// standard error for what is left: when a browser uses it, the start page
// clears the cache and the page refuses to run under a service worker instead.
void clean_browser_profile_before_start(const std::filesystem::path& profile);

}  // namespace vantrel::shell::loopback
