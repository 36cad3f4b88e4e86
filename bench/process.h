// Starting the programs a benchmark times: by argument vector, no shell.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// Runs `argv` (looked up along PATH) in `directory`, with `extra` added to
// the environment, standard input and output on /dev/null and, when
// `passphrase` is not empty, that line on descriptor 3 (a pipe); returns
// its exit status, or -1.
int Run(const std::vector<std::string>& argv, const std::filesystem::path& directory,
        const std::vector<std::string>& extra, const std::string& passphrase = std::string());

}  // namespace bench
