// scripts/install-deps.sh run against stand-ins for dpkg-query, apt-get, id and sudo: which packages
// it asks for, when it leaves the package manager alone, how it meets a held lock, and what it says
// when it cannot install.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// dpkg-query reports a package installed unless it is listed in "missing".
constexpr const char* kFakeDpkgQuery = R"sh(#!/bin/bash
package="${@: -1}"
if grep -qxF -- "$package" "$FAKE_DIR/missing"; then
    echo "dpkg-query: no packages found matching $package" >&2
    exit 1
fi
printf installed
)sh";

// apt-get writes each call to "calls". An update fails as a held lock does while "locked" holds a
// count above zero, and as broken package lists do while "broken" exists. While "offline" exists,
// the mirror cannot be reached: as the real one, an update only warns and the install fails.
constexpr const char* kFakeAptGet = R"sh(#!/bin/bash
echo "apt-get $*" >> "$FAKE_DIR/calls"
if [ "$1" = update ]; then
    locked="$(cat "$FAKE_DIR/locked")"
    if [ "$locked" -gt 0 ]; then
        echo $((locked - 1)) > "$FAKE_DIR/locked"
        echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1 (apt-get)" >&2
        echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
        exit 100
    fi
    if [ -e "$FAKE_DIR/broken" ]; then
        echo "E: The repository 'http://deb.debian.org/debian bookworm Release' no longer has a Release file." >&2
        exit 100
    fi
    if [ -e "$FAKE_DIR/offline" ]; then
        echo "W: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease" >&2
        echo "W: Some index files failed to download. They have been ignored, or old ones used instead." >&2
    fi
elif [ -e "$FAKE_DIR/offline" ]; then
    echo "E: Unable to fetch some archives, maybe run apt-get update or try with --fix-missing?" >&2
    exit 100
fi
exit 0
)sh";

// id -u answers the number in "uid".
constexpr const char* kFakeId = R"sh(#!/bin/bash
[ "$1" = -u ] && exec cat "$FAKE_DIR/uid"
exec /usr/bin/id "$@"
)sh";

// Logs its own line and then becomes the command it was given, so an apt-get call through sudo
// leaves two entries in "calls": "sudo", then the apt-get line.
constexpr const char* kFakeSudo = "#!/bin/bash\necho sudo >> \"$FAKE_DIR/calls\"\nexec \"$@\"\n";

// What one run of the script left behind. The exit code stays -1 if the fork failed or a signal
// ended the script, and is 127 if bash could not be started.
struct Outcome
{
    int exitCode = -1;
    std::vector<std::string> calls;
    std::string output;
};

class InstallDeps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X in place, hence a writable string; dir is set only once the
        // folder exists.
        std::string pattern = (fs::temp_directory_path() / "vantor-install-deps-XXXXXX").string();
        ASSERT_NE (mkdtemp (pattern.data()), nullptr);
        dir = pattern;
        fs::create_directory (dir / "bin");
        writeExecutable ("dpkg-query", kFakeDpkgQuery);
        writeExecutable ("apt-get", kFakeAptGet);
        writeExecutable ("sudo", kFakeSudo);
        writeExecutable ("id", kFakeId);
        // The system's programs, less sudo: a case without sudo removes the stand-in.
        fs::create_directory (dir / "system");
        // The real dpkg-query, apt-get and id may be linked here as well; they stay hidden because
        // "bin" comes first in PATH.
        for (const auto& entry : fs::directory_iterator ("/usr/bin"))
            if (entry.path().filename().string().rfind ("sudo", 0) != 0)
                fs::create_symlink (entry.path(), dir / "system" / entry.path().filename());
        std::ofstream (dir / "missing").flush();
        std::ofstream (dir / "calls").flush();
        std::ofstream (dir / "locked") << 0 << "\n";
    }

    void TearDown() override
    {
        // The error code overload reports failure without throwing. Links are removed as links, so
        // the programs they point to stay untouched.
        std::error_code ignored;
        fs::remove_all (dir, ignored);
    }

    void writeExecutable (const std::string& name, const char* text)
    {
        const auto path = dir / "bin" / name;
        // The stream is a temporary and closes at the end of this statement, so the script is
        // complete on disk before it is made executable.
        std::ofstream (path) << text;
        fs::permissions (path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }

    // Runs the script with the given arguments in a child process and collects its exit code,
    // calls and output. It does not empty "calls", so the caller must do that first or older lines
    // are returned too.
    Outcome run (const std::vector<std::string>& args)
    {
        const auto script = std::string (VANTOR_SCRIPTS_DIR) + "/install-deps.sh";
        const auto outputFile = dir / "output";
        const std::string path = "PATH=" + (dir / "bin").string() + ":" + (dir / "system").string();
        const std::string fakeDir = "FAKE_DIR=" + dir.string();

        std::vector<char*> argv;
        std::string bash = "bash";
        argv.push_back (bash.data());
        // Owns the text that argv points into. The pointers are taken only after the last insert,
        // because growth of the vector can move the strings. With "--program" the result is bash,
        // the script path, --program and the closing null.
        std::vector<std::string> owned{ script };
        owned.insert (owned.end(), args.begin(), args.end());
        for (auto& a : owned)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        // This is the whole environment of the script: nothing is inherited from the test process,
        // and the C locale keeps tool messages untranslated.
        std::vector<std::string> envOwned{ path, fakeDir, "LC_ALL=C" };
        std::vector<char*> envp;
        for (auto& e : envOwned)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        Outcome result;
        // All strings and pointer arrays are built before this point, leaving the child only plain
        // system calls to make before it is replaced.
        const pid_t pid = fork();
        if (pid == 0)
        {
            const int fd = ::open (outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0)
            {
                // Both streams share one open file and its write position, so errors and normal
                // output appear in the order they were written.
                dup2 (fd, 1);
                dup2 (fd, 2);
            }
            execve ("/bin/bash", argv.data(), envp.data());
            // Reached only if execve fails. _exit skips the exit handlers and buffered output
            // copied from the test process.
            _exit (127);
        }
        if (pid < 0)
            return result;
        int status = 0;
        // The result files are read after this, when the script has ended.
        waitpid (pid, &status, 0);
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;

        std::ifstream calls (dir / "calls");
        for (std::string line; std::getline (calls, line);)
            result.calls.push_back (line);
        std::stringstream text;
        // An empty file sets the fail bit on text, yet str() still returns an empty string.
        text << std::ifstream (outputFile).rdbuf();
        result.output = text.str();
        return result;
    }

    fs::path dir;
};

// One row of the table: the state of the pretended machine, then what the script must do on it.
struct Case
{
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> missing;
    // How many updates fail on the lock before one gets through: 1 leads to two update calls.
    int lockedUpdates;
    const char* network; // nullptr, "offline" or "broken": the flag file the stand-in apt-get sees
    int uid;
    bool sudoInstalled;
    int exitCode;
    std::vector<std::string> calls; // fnmatch patterns, in order
    const char* said;               // a piece of what it prints, or nullptr
};

// What the script says when it cannot install: the one line that names what it needs.
constexpr const char* kNeeds =
    "run this script as root or install sudo; the package mirror must be reachable";

// Each pattern must match a whole logged line, so "install * cmake" rejects a package named after
// cmake. Where xdotool and cmake are both missing, the full list asks for "cmake xdotool" and
// --program for cmake alone. As uid 1000, update and install each go through sudo, which makes
// four entries. The unknown option ends with 2 and no calls although cmake is missing.
const Case kCases[] = {
    { "everything installed: no package manager, no network",
      {},
      {},
      0,
      nullptr,
      0,
      true,
      0,
      {},
      "are installed" },
    { "everything installed needs no sudo", {}, {}, 0, nullptr, 1000, false, 0, {}, "are installed" },
    { "the program's list leaves out test tools",
      { "--program" },
      { "xdotool", "ardour" },
      0,
      nullptr,
      0,
      true,
      0,
      {},
      "are installed" },
    { "only the missing packages, after an update",
      {},
      { "xdotool", "cmake" },
      0,
      nullptr,
      0,
      true,
      0,
      { "apt-get update*", "apt-get *DPkg::Lock::Timeout=* install * cmake xdotool" },
      nullptr },
    { "the program's list installs the program's packages",
      { "--program" },
      { "xdotool", "cmake" },
      0,
      nullptr,
      0,
      true,
      0,
      { "apt-get update*", "apt-get *DPkg::Lock::Timeout=* install * cmake" },
      nullptr },
    { "a user other than root goes through sudo",
      {},
      { "cmake" },
      0,
      nullptr,
      1000,
      true,
      0,
      { "sudo", "apt-get update*", "sudo", "apt-get *DPkg::Lock::Timeout=* install * cmake" },
      nullptr },
    { "a user other than root without sudo is told what is needed",
      {},
      { "cmake" },
      0,
      nullptr,
      1000,
      false,
      1,
      {},
      kNeeds },
    { "a held lists lock is waited for",
      {},
      { "cmake" },
      1,
      nullptr,
      0,
      true,
      0,
      { "apt-get update*", "apt-get update*", "apt-get *DPkg::Lock::Timeout=* install * cmake" },
      "waiting" },
    { "broken package lists stop it, with what is needed",
      {},
      { "cmake" },
      0,
      "broken",
      0,
      true,
      100,
      { "apt-get update*" },
      kNeeds },
    { "an unreachable mirror fails the install, with what is needed",
      {},
      { "cmake" },
      0,
      "offline",
      0,
      true,
      100,
      { "apt-get update*", "apt-get *DPkg::Lock::Timeout=* install * cmake" },
      kNeeds },
    { "an unknown option", { "--tests" }, { "cmake" }, 0, nullptr, 0, true, 2, {}, "Usage" },
};

TEST_F (InstallDeps, AsksThePackageManagerOnlyForWhatIsMissing)
{
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        {
            std::ofstream missing (dir / "missing");
            for (const auto& m : c.missing)
                missing << m << "\n";
        }
        std::ofstream (dir / "calls").flush();
        std::ofstream (dir / "locked") << c.lockedUpdates << "\n";
        std::ofstream (dir / "uid") << c.uid << "\n";
        // Removing a file that does not exist is no error here.
        for (const auto* flag : { "offline", "broken" })
            fs::remove (dir / flag);
        if (c.network != nullptr)
            std::ofstream (dir / c.network).flush();
        // Written again because an earlier row may have removed it. Without it no sudo is left on
        // PATH, since "system" omits it.
        if (c.sudoInstalled)
            writeExecutable ("sudo", kFakeSudo);
        else
            fs::remove (dir / "bin" / "sudo");

        const auto result = run (c.args);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.output;
        if (c.said != nullptr)
        {
            EXPECT_NE (result.output.find (c.said), std::string::npos) << result.output;
        }
        // A failure ends on what is needed, not on the package manager's advice.
        if (c.said == kNeeds)
        {
            auto text = result.output;
            // Trailing newlines go first, or the last line would be empty: "a\nb\n" becomes
            // "a\nb", whose last line is "b". Without any newline, rfind gives npos, and adding 1
            // wraps to 0, taking the whole text.
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
            const auto lastLine = text.substr (text.rfind ('\n') + 1);
            EXPECT_NE (lastLine.find (kNeeds), std::string::npos) << result.output;
        }
        EXPECT_EQ (result.calls.size(), c.calls.size()) << result.output;
        // A wrong count does not stop the test, so the loop is bounded by both lists and still
        // shows which calls differ.
        for (size_t i = 0; i < c.calls.size() && i < result.calls.size(); ++i)
        {
            // fnmatch returns 0 for a match. With no flags set, * also spans spaces and slashes,
            // so it can cover several options.
            EXPECT_EQ (fnmatch (c.calls[i].c_str(), result.calls[i].c_str(), 0), 0)
                << "call " << i << ": " << result.calls[i] << "\nexpected: " << c.calls[i];
        }
    }
}
} // namespace
