// calvora-cli: the headless face of the Calvora core (decode captures, inspect and convert
// recordings, record from a receiver). Exit codes: 0 success, 1 runtime failure, 2 bad usage or input.
#include "tools/cli/command_registry.h"
#include "tools/cli/output.h"

#include <cstring>
#include <iostream>

namespace {

// A password in a broker's address (scheme://user:password@host/...) is starred out in the process's
// arguments once they are parsed: other users read them in process lists.
void HidePasswords(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        char* scheme = std::strstr(argv[i], "://");
        if (!scheme)
            continue;
        char* start = scheme + 3;
        char* end = std::strchr(start, '/');
        char* at = nullptr;
        for (char* c = start; *c && c != end; ++c)
            if (*c == '@')
                at = c;
        char* colon =
            at ? static_cast<char*>(std::memchr(start, ':', static_cast<size_t>(at - start))) : nullptr;
        for (char* c = colon ? colon + 1 : at; c && c < at; ++c)
            *c = '*';
    }
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Calvora command-line tool for the wireless true-RMS multimeter", "calvora-cli"};
    app.set_version_flag("--version", std::string("calvora-cli ") + CALVORA_VERSION);
    app.require_subcommand(1);
    calvora::cli::InstalledCommands commands(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return calvora::cli::ExitUsage;
    }
    HidePasswords(argc, argv);
    auto runner = commands.selected();
    return calvora::cli::FinishStandardOutput(runner ? runner() : calvora::cli::ExitUsage);
}
