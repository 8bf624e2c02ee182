// The source folders form layers: a file may include its own folder and the
// folders below it, never one above. A folder that includes another which
// includes it back (directly or through others) ties the two into one knot
// that can no longer be built, tested or replaced on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Bottom up. Keep this in step with CONTRIBUTING.md.
const std::vector<std::string> kLayers
    = {"base", "platform", "link", "data", "frame", "devices", "nereon", "graphs", "desktop", "app"};

struct Include {
    std::string file;
    std::string target; // the included path, e.g. "data/DataClasses.h"
};

// The quoted path of an #include line, or empty. Scanned by hand: std::regex
// trips GCC's -Wmaybe-uninitialized under -O2 with AddressSanitizer.
std::string quotedInclude(const std::string& line)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    size_t i = 0;
    while (i < line.size() && isBlank(line[i]))
        ++i;
    if (i == line.size() || line[i] != '#')
        return {};
    ++i;
    while (i < line.size() && isBlank(line[i]))
        ++i;
    const std::string keyword = "include";
    if (line.compare(i, keyword.size(), keyword) != 0)
        return {};
    i += keyword.size();
    while (i < line.size() && isBlank(line[i]))
        ++i;
    if (i == line.size() || line[i] != '"')
        return {};
    const size_t close = line.find('"', i + 1);
    if (close == std::string::npos || close == i + 1)
        return {};
    return line.substr(i + 1, close - i - 1);
}

std::vector<Include> includesOf(const fs::path& root, const std::string& folder)
{
    std::vector<Include> found;
    const fs::path dir = root / folder;
    if (!fs::exists(dir))
        return found;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
            continue;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            const std::string target = quotedInclude(line);
            if (!target.empty())
                found.push_back({fs::relative(entry.path(), root).string(), target});
        }
    }
    return found;
}

std::string folderOf(const std::string& includePath)
{
    const auto slash = includePath.find('/');
    return slash == std::string::npos ? std::string() : includePath.substr(0, slash);
}

int layerIndex(const std::string& folder)
{
    const auto it = std::find(kLayers.begin(), kLayers.end(), folder);
    return it == kLayers.end() ? -1 : int(it - kLayers.begin());
}

bool isWidgetFile(const std::string& file)
{
    return file.find("/ui/") != std::string::npos;
}

} // namespace

TEST(Layering, ReadsTheQuotedPathOfEveryIncludeLine)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"#include \"data/DataClasses.h\"", "data/DataClasses.h"},
        {"  #  include\t\"link/Port.h\" // why", "link/Port.h"},
        {"#include <QString>", ""},
        {"// #include \"graphs/Graph.h\"", ""},
        {"#included \"x.h\"", ""},
        {"#include \"\"", ""},
        {"#include \"open.h", ""},
        {"#define X 1", ""},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(quotedInclude(line), expected) << line;
}

TEST(Layering, EveryIncludePointsDownOrSideways)
{
    const fs::path root = LUMORA_SOURCE_DIR;
    for (const auto& folder : kLayers) {
        for (const auto& inc : includesOf(root, folder)) {
            const std::string target = folderOf(inc.target);
            const int to = layerIndex(target);
            if (to < 0)
                continue; // a sibling header ("x.h") or something outside our folders
            EXPECT_LE(to, layerIndex(folder))
                << inc.file << " includes " << inc.target << ", a layer above " << folder;
        }
    }
}

TEST(Layering, NoFolderIncludesOneThatIncludesItBack)
{
    const fs::path root = LUMORA_SOURCE_DIR;
    std::map<std::string, std::set<std::string>> edges;
    for (const auto& folder : kLayers)
        for (const auto& inc : includesOf(root, folder)) {
            const std::string target = folderOf(inc.target);
            if (layerIndex(target) >= 0 && target != folder)
                edges[folder].insert(target);
        }
    // Depth-first search for a cycle, reporting the first one found.
    std::map<std::string, int> state; // 0 unvisited, 1 on the path, 2 done
    std::vector<std::string> path;
    std::string cycle;
    std::function<bool(const std::string&)> visit = [&](const std::string& f) {
        state[f] = 1;
        path.push_back(f);
        for (const auto& next : edges[f]) {
            if (state[next] == 1) {
                auto start = std::find(path.begin(), path.end(), next);
                for (auto it = start; it != path.end(); ++it)
                    cycle += *it + " -> ";
                cycle += next;
                return true;
            }
            if (state[next] == 0 && visit(next))
                return true;
        }
        path.pop_back();
        state[f] = 2;
        return false;
    };
    for (const auto& folder : kLayers)
        if (state[folder] == 0 && visit(folder))
            break;
    EXPECT_TRUE(cycle.empty()) << "folders include each other: " << cycle;
}

TEST(Layering, CoreCodeNeverIncludesWidgetCode)
{
    const fs::path root = LUMORA_SOURCE_DIR;
    for (const auto& folder : kLayers) {
        if (folder == "app")
            continue;
        for (const auto& inc : includesOf(root, folder)) {
            if (isWidgetFile(inc.file))
                continue;
            EXPECT_FALSE(inc.target.find("/ui/") != std::string::npos)
                << inc.file << " (core) includes widget code " << inc.target;
        }
    }
}
