#include "zen/base/paths.h"

#include <algorithm>
#include <vector>

namespace zen {

namespace fs = std::filesystem;

std::string SlashPath(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

namespace {

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto la = static_cast<unsigned char>(a[i]), lb = static_cast<unsigned char>(b[i]);
    if (la >= 'A' && la <= 'Z') la = static_cast<unsigned char>(la + 32);
    if (lb >= 'A' && lb <= 'Z') lb = static_cast<unsigned char>(lb + 32);
    if (la != lb) return false;
  }
  return true;
}

}  // namespace

fs::path ResolveNoCase(const fs::path& base, const std::string& relative) {
  const std::string rel = SlashPath(relative);
  fs::path cur = (!rel.empty() && rel[0] == '/') ? fs::path("/") : base;
  std::error_code ec;
  // True while `cur` is known to exist from its own look-up: a path found
  // name by name is not looked up once more at the end.
  bool exists = false;
  std::size_t pos = 0;
  while (pos <= rel.size()) {
    std::size_t next = rel.find('/', pos);
    if (next == std::string::npos) next = rel.size();
    const std::string part = rel.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      cur = cur.parent_path();
      exists = false;
      continue;
    }
    fs::path exact = cur / part;
    if (fs::exists(exact, ec)) {
      cur = std::move(exact);
      exists = true;
      continue;
    }
    exists = false;
    // Directory order is not fixed on Linux: take the first match by name.
    std::vector<std::string> hits;
    for (fs::directory_iterator it(cur.empty() ? fs::path(".") : cur, ec), end; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      if (EqualNoCase(name, part)) hits.push_back(std::move(name));
    }
    if (hits.empty()) return {};
    std::sort(hits.begin(), hits.end());
    cur /= hits.front();
  }
  if (!exists && !fs::exists(cur, ec)) return {};
  return cur;
}

}  // namespace zen
