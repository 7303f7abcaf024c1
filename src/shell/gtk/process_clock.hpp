#pragma once

namespace vantrel::shell::gtk {

// Milliseconds since this process was started by the system (from its start
// time in /proc), or since the first call when that cannot be read.
double milliseconds_since_process_start();

}  // namespace vantrel::shell::gtk
