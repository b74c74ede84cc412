#pragma once
// The stand-in scripts that the Windows stand-in interpreter plays, each by its file name.
#include <map>
#include <set>

#include "standin.hpp"

namespace standin {

// tavo_setup.py: the build engine. Its arguments are those after the script.
int run_engine(const fs::path& script, const std::vector<std::string>& args);
// report.py: the problem report.
int run_report(const std::vector<std::string>& args);
// build_cache.py: the shader-cache builder.
int run_build_cache(const std::vector<std::string>& args);
// make_layout.py: a release package or a repository checkout laid out for tests.
int run_make_layout(const fs::path& script, const std::vector<std::string>& args);

}  // namespace standin
