#include "support/ghostscript_check.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qvtest {

namespace {

const std::string kUel = "\x1B%-12345X";

bool readPgm(const fs::path& path, GrayPage& page) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int fields[3] = {0, 0, 0};
    in >> magic;
    for (int& field : fields) {
        while (in >> std::ws && in.peek() == '#') in.ignore(1 << 20, '\n');
        in >> field;
    }
    page.width = fields[0];
    page.height = fields[1];
    const int maxValue = fields[2];
    if (!in || magic != "P5" || page.width <= 0 || page.height <= 0 || maxValue != 255) return false;
    in.get();
    page.pixels.resize(size_t(page.width) * size_t(page.height));
    in.read(reinterpret_cast<char*>(page.pixels.data()), std::streamsize(page.pixels.size()));
    return bool(in);
}

}  // namespace

std::string untbcp(const std::string& quoted) {
    std::string plain;
    for (size_t i = 0; i < quoted.size(); ++i) {
        if (quoted[i] == 0x01) {
            if (i + 1 < quoted.size()) plain += char(quoted[++i] ^ 0x40);
        } else {
            plain += quoted[i];
        }
    }
    return plain;
}

std::string ghostscript() {
    if (const char* set = std::getenv("QV_GS")) return fs::exists(set) ? set : "";
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const fs::path candidate = fs::path(dir) / "gs";
        if (fs::exists(candidate)) return candidate.string();
    }
    return "";
}

std::string postscriptOfStream(const std::string& stream) {
    std::string job = stream;
    const size_t enter = stream.find("@PJL ENTER LANGUAGE");
    if (enter != std::string::npos) {
        const size_t lineEnd = stream.find('\n', enter);
        const size_t start = lineEnd == std::string::npos ? stream.size() : lineEnd + 1;
        size_t end = stream.find(kUel, start);
        if (end == std::string::npos) end = stream.size();
        job = stream.substr(start, end - start);
    }
    if (!job.empty() && job.front() == 0x04) job.erase(0, 1);
    if (job.compare(0, 2, "\x01\x4D") == 0) job = untbcp(job.substr(2));
    if (!job.empty() && job.back() == 0x04) job.pop_back();
    return job;
}

int dscPageCount(const std::string& postscript) {
    int count = -1;
    size_t at = 0;
    while ((at = postscript.find("%%Pages:", at)) != std::string::npos) {
        at += 8;
        size_t digit = at;
        while (digit < postscript.size() && postscript[digit] == ' ') ++digit;
        if (digit < postscript.size() && std::isdigit(static_cast<unsigned char>(postscript[digit])))
            count = std::atoi(postscript.c_str() + digit);
    }
    return count;
}

bool GhostscriptRun::clean() const {
    for (const char* mark : {"Error", "error:", "Unrecoverable", "%%[ Error"})
        if (output.find(mark) != std::string::npos) return false;
    return true;
}

GhostscriptRun runGhostscript(const std::string& postscript, int resolution) {
    GhostscriptRun run;
    const std::string gs = ghostscript();
    if (gs.empty()) return run;
    char pattern[] = "/tmp/qvgsXXXXXX";
    if (!mkdtemp(pattern)) return run;
    const fs::path dir = pattern;
    {
        std::ofstream job(dir / "job.ps", std::ios::binary);
        job.write(postscript.data(), std::streamsize(postscript.size()));
    }
    const std::string command = "'" + gs + "' -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pgmraw -r" +
                                std::to_string(resolution) + " -sOutputFile='" + (dir / "page-%03d.pgm").string() +
                                "' '" + (dir / "job.ps").string() + "' 2>&1";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
        const int raw = pclose(pipe);
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".pgm") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        GrayPage page;
        if (readPgm(file, page)) run.pages.push_back(std::move(page));
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return run;
}

}  // namespace qvtest
