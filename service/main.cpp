// morvane-recomd: a local keyword-recommendation service answering the same request as the real one.
#include "service/program_args.h"
#include "service/run_service.h"

#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args = morvane::ProgramArguments(argc, argv);
    return morvane::RunService(std::vector<std::string_view>(args.begin(), args.end()));
}
