// The temporary directory in its long form, and the private folder: held
// against deletion while in use, removed by the next run when a killed run
// left it, and left alone when it is another program's.
#include "platform/UserTempDir.h"
#include "tests/support/ScopedEnv.h"
#include "tests/win32/ChildProgram.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

// The system's temporary path in its long form, so it can be compared with what UserTempDir
// returns. If a call fails, the buffers stay empty.
std::string LongTempDir()
{
    char szTemp[MAX_PATH] = {};
    char szLong[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, szTemp);
    ::GetLongPathNameA(szTemp, szLong, MAX_PATH);
    return szLong;
}

bool IsFolder(const std::string& path)
{
    const DWORD nAttributes = ::GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES covers missing and unreadable paths, so only an existing directory
    // counts.
    return nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A folder in the temporary directory, removed with what it holds.
class CScratchFolder {
public:
    // A failed create is not reported here; it shows up later, e.g. as no short name and a skip.
    explicit CScratchFolder(const std::string& path) : m_strPath(path)
    {
        ::CreateDirectoryA(m_strPath.c_str(), nullptr);
    }
    ~CScratchFolder()
    {
        // Only files directly inside are deleted. The . and .. entries fail to delete, and a
        // nested folder would keep RemoveDirectoryA from succeeding.
        WIN32_FIND_DATAA found{};
        const HANDLE hFind = ::FindFirstFileA((m_strPath + "\\*").c_str(), &found);
        if (hFind != INVALID_HANDLE_VALUE) {
            do
                ::DeleteFileA((m_strPath + "\\" + found.cFileName).c_str());
            while (::FindNextFileA(hFind, &found));
            ::FindClose(hFind);
        }
        ::RemoveDirectoryA(m_strPath.c_str());
    }
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;

private:
    std::string m_strPath;
};

// A prefix no other test or run uses.
std::string UniquePrefix()
{
    // The process id and test name, e.g. ltsmtest1234-IsRemovedWithWhatItHolds, keep this test's
    // folders apart from other runs' folders.
    return "ltsmtest" + std::to_string(::GetCurrentProcessId()) + "-"
        + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

}  // namespace

TEST(UserTempDir, GivesTheLongFormOfAShortTemporaryPath)
{
    // The name has spaces and is longer than eight characters, so any 8.3 name the file system
    // gives it differs from it.
    const std::string longDir = LongTempDir() + "ltsm long folder name " + std::to_string(::GetCurrentProcessId());
    CScratchFolder folder(longDir);
    char szShort[MAX_PATH] = {};
    const DWORD nShort = ::GetShortPathNameA(longDir.c_str(), szShort, MAX_PATH);
    // The test is skipped when there is no short name, it did not fit, or it is the same as the
    // long one.
    if (nShort == 0 || nShort >= MAX_PATH || longDir == szShort)
        GTEST_SKIP() << "the file system gives no 8.3 name for \"" << longDir << "\"";

    // TMP and TEMP are both set, so whichever of them decides the temporary path gives the short
    // form.
    CScopedEnv tmp("TMP", std::string(szShort));
    CScopedEnv temp("TEMP", std::string(szShort));
    EXPECT_EQ(UserTempDir(), longDir + "\\") << "short form " << szShort;
}

TEST(UserTempDir, IsTheRootOfDriveCWhenTheLongFormCannotBeHad)
{
    // A temporary path that does not exist has no long form.
    const std::string missing = LongTempDir() + "ltsm-missing-" + std::to_string(::GetCurrentProcessId()) + "\\";
    // A folder under the real temporary folder that is never created, so it has no long form.
    CScopedEnv tmp("TMP", missing);
    CScopedEnv temp("TEMP", missing);
    EXPECT_EQ(UserTempDir(), "C:\\");
}

TEST(PrivateTempDir, IsHeldAgainstDeletionWhileInUse)
{
    CPrivateTempDir dir(UniquePrefix());
    ASSERT_TRUE(dir.Created());
    // Path ends in a separator, which is cut off so the delete and move calls name the folder
    // itself.
    const std::string path = dir.Path().substr(0, dir.Path().size() - 1);
    // Both removing and renaming must fail while dir lives, and the folder must still be there
    // afterwards.
    EXPECT_FALSE(::RemoveDirectoryA(path.c_str()));
    EXPECT_FALSE(::MoveFileA(path.c_str(), (path + "-moved").c_str()));
    EXPECT_TRUE(IsFolder(path));
}

TEST(PrivateTempDir, IsRemovedWithWhatItHolds)
{
    std::string path;
    {
        CPrivateTempDir dir(UniquePrefix());
        ASSERT_TRUE(dir.Created());
        path = dir.Path();
        // A file inside shows the folder goes with its contents, not only when it is empty.
        const HANDLE hFile = ::CreateFileA((path + "Hex.tmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
        ::CloseHandle(hFile);
    }
    // Once dir's scope has ended, the folder is gone.
    EXPECT_FALSE(IsFolder(path));
}

TEST(PrivateTempDir, TheNextRunRemovesTheFolderOfAKilledRunButNotThatOfALiveOne)
{
    const std::string prefix = UniquePrefix();
    const std::string report = LongTempDir() + prefix + ".report";
    // The helper makes a folder under prefix and writes "ready " and that folder's path, ending in
    // a newline, to the report file.
    CChildProgram run("private-temp-holder.exe", "--prefix " + Quoted(prefix) + " --report " + Quoted(report));
    ASSERT_TRUE(run.Started());
    std::string folder;
    ASSERT_TRUE(WaitUntil([&] {
        std::string text = ReadWholeFile(report);
        // Without the final newline the line may be only partly written, so the wait goes on; an
        // empty file fails the first test and never reaches back().
        if (text.rfind("ready ", 0) != 0 || text.back() != '\n')
            return false;
        // Trailing CR and LF are trimmed before substr(6) drops "ready ".
        while (text.back() == '\n' || text.back() == '\r')
            text.pop_back();
        folder = text.substr(6);
        return true;
    })) << "the run did not make its folder";
    ::DeleteFileA(report.c_str());
    ASSERT_TRUE(IsFolder(folder));

    {
        // A folder made while the run still holds its own must leave that one alone and get a path
        // of its own.
        CPrivateTempDir whileItRuns(prefix);
        ASSERT_TRUE(whileItRuns.Created());
        EXPECT_TRUE(IsFolder(folder)) << "a live run's folder was removed";
        EXPECT_NE(whileItRuns.Path(), folder);
    }

    // Kill waits for the process to end, so its hold is gone while the folder itself stays.
    run.Kill();
    ASSERT_TRUE(IsFolder(folder)) << "the folder went with the run";
    // A new run with the same prefix removes the folder that is no longer held.
    CPrivateTempDir nextRun(prefix);
    ASSERT_TRUE(nextRun.Created());
    EXPECT_FALSE(IsFolder(folder)) << "a killed run's folder was left behind";
}

TEST(PrivateTempDir, LeavesFoldersNamedOtherwiseAlone)
{
    const std::string prefix = UniquePrefix();
    const std::string parent = LongTempDir();
    // Names like a private folder's but not of this prefix, or not of the
    // shape the prefix's folders have; none is held by anyone.
    const std::vector<std::string> others = {
        prefix + "x.abcdef",  // a longer prefix
        prefix + ".abcdefg",  // a suffix of another length
        prefix + ".abcde",
        "x" + prefix + ".abcdef",  // a prefix ending in ours
        prefix + "-abcdef",        // no dot
    };
    // Each folder is owned by a CScratchFolder and removed at the end of the test.
    std::vector<std::unique_ptr<CScratchFolder>> folders;
    for (const std::string& name : others)
        folders.push_back(std::make_unique<CScratchFolder>(parent + name));
    // Shaped like this prefix's folders, a dot followed by six characters, and held by nobody, so
    // it must be removed.
    const std::string stale = parent + prefix + ".Zq9xY1";
    CScratchFolder staleFolder(stale);

    CPrivateTempDir dir(prefix);
    ASSERT_TRUE(dir.Created());
    for (const std::string& name : others)
        EXPECT_TRUE(IsFolder(parent + name)) << name;
    // The others must all survive, and only this folder may go.
    EXPECT_FALSE(IsFolder(stale)) << "the unheld folder of this prefix is stale and goes";
}
