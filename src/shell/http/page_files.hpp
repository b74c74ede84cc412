#pragma once
// The embedded front end as this shell serves it: decompressed once at start, the page with the
// bridge's script tag in front of its module script.
#include <map>
#include <string>
#include <string_view>

#include "main/result.hpp"

namespace tavo::shell::http {

struct ServedFile {
  std::string mime;
  std::string body;
};

class PageFiles {
 public:
  static Result<PageFiles> load();
  // The file for a request path ("/" is the page), or null.
  const ServedFile* find(std::string_view path) const;

 private:
  std::map<std::string, ServedFile, std::less<>> files_;
};

}  // namespace tavo::shell::http
