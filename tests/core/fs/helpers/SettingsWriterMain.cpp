// The child of the settings tests' saves from two processes at once:
//   jx_settings_writer ORG APP MODE PREFIX COUNT
// says "ready", waits for a line on its standard input (so that both children start
// together), then stores PREFIX<n> = n for n below COUNT and says "done <failures>":
//   MODE reopen   a store per key: opened, set, synced, closed
//   MODE long     one store for every key, synced after each
// Exits with 0 when every set and sync succeeded, else 1. The environment (the tests'
// XDG_CONFIG_HOME) names the folder.
#include "core/fs/JxSettings.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 6)
        return 2;
    const std::string org = argv[1];
    const std::string app = argv[2];
    const std::string mode = argv[3];
    const std::string prefix = argv[4];
    const int count = std::atoi(argv[5]);
    std::cout << "ready" << std::endl;
    std::string go;
    if (!std::getline(std::cin, go))
        return 2;
    int failures = 0;
    std::unique_ptr<jx::JxSettings> store;
    for (int n = 0; n < count; ++n) {
        if (!store || mode == "reopen")
            store = std::make_unique<jx::JxSettings>(org, app);
        if (!store->setValue(prefix + std::to_string(n), jx::JxAny(n)) || !store->sync())
            ++failures;
    }
    store.reset();
    std::cout << "done " << failures << std::endl;
    return failures == 0 ? 0 : 1;
}
