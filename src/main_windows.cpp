// The Windows start-up routine. The window of the Windows program is not built
// yet: start-up runs as far as the shell, then ends with the start-up failure
// text, as a shell that cannot be built does.
#include <cstdlib>
#include <string>

#include "support/console.hpp"
#include "support/dotenv.hpp"

int main() {
    using namespace vantrel;
    support::load_dotenv();
    support::print_out("✓ Environment variables loaded from .env");
    support::print_err(
        "error while running the Vantrel application: the Windows window is not available in "
        "this build");
    std::_Exit(1);
}
