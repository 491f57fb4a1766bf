// Files through the system's file handles: the page image held without
// sharing and made new, firmware names that are no plain file refused, the
// last-write time in the local time of its own date.
#include "platform/win32/Win32FileSystem.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Copies the path with every '/' turned into '\', so "d/Hex.tmp" becomes "d\Hex.tmp" for the Win32
// calls the tests make directly.
std::string Native(const std::string& path)
{
    std::string native = path;
    for (char& c : native)
        if (c == '/')
            c = '\\';
    return native;
}

// Another opener, as another program would open the file: sharing
// everything it can share.
HANDLE OpenAsAnother(const std::string& path, DWORD nAccess)
{
    return ::CreateFileA(path.c_str(), nAccess, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Sizes the buffer from Length, seeks to 0 and reads it all; a failed seek or a short read gives
// an empty vector, so a comparison with the written bytes fails rather than matching part of them.
std::vector<uint8_t> ReadAll(IFile& file)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(file.Length()));
    if (!file.Seek(0) || file.Read(bytes.data(), bytes.size()) != static_cast<int64_t>(bytes.size()))
        return {};
    return bytes;
}

// Fixture for the tests below: each test gets its own temporary folder and file system object, and
// Path turns a name into its backslash path inside that folder.
class Win32FileSystemTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return Native(m_dir.File(name)); }

    CTestDir m_dir;
    CWin32FileSystem m_files;
};

}  // namespace

// While the image's object lives, no other opener may read, write or delete it, even one that
// shares everything; closing the object lets others in again.
TEST_F(Win32FileSystemTest, PageImageIsHeldWithoutSharing)
{
    const std::string image = Path("Hex.tmp");
    auto held = m_files.CreatePrivate(image);
    ASSERT_NE(held, nullptr);
    // Each access right is tried on its own, so an image that shares only one of them fails with
    // that right named in the message.
    for (const DWORD nAccess : {DWORD{GENERIC_READ}, DWORD{GENERIC_WRITE}, DWORD{DELETE}}) {
        const HANDLE hOther = OpenAsAnother(image, nAccess);
        EXPECT_EQ(hOther, INVALID_HANDLE_VALUE) << "access " << std::hex << nAccess;
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "access " << std::hex << nAccess;
        if (hOther != INVALID_HANDLE_VALUE)
            ::CloseHandle(hOther);
    }
    // The file system's own exclusive open is refused too, not only foreign handles.
    EXPECT_FALSE(::DeleteFileA(image.c_str()));
    EXPECT_EQ(m_files.OpenExclusive(image, true, true), nullptr);

    held.reset();
    // OPEN_EXISTING succeeds only if the file is still there, so the image outlives its handle and
    // only the hold has ended.
    const HANDLE hAfter = OpenAsAnother(image, GENERIC_READ);
    EXPECT_NE(hAfter, INVALID_HANDLE_VALUE) << "still held after the image was closed";
    if (hAfter != INVALID_HANDLE_VALUE)
        ::CloseHandle(hAfter);
}

// 768 bytes are three pages of 256; page 1 is bytes 256 to 511, and a seek to 768 is exactly the
// end, where a read gives 0.
TEST_F(Win32FileSystemTest, PagesAreReadBackThroughTheHeldHandle)
{
    auto image = m_files.CreatePrivate(Path("Hex.tmp"));
    ASSERT_NE(image, nullptr);
    const std::vector<uint8_t> pages = FirmwarePattern(3 * 256);
    ASSERT_TRUE(image->Write(pages.data(), pages.size()));
    EXPECT_EQ(image->Length(), 768);
    EXPECT_EQ(ReadAll(*image), pages);

    std::vector<uint8_t> page(256);
    ASSERT_TRUE(image->Seek(256));
    ASSERT_EQ(image->Read(page.data(), page.size()), 256);
    EXPECT_EQ(page, std::vector<uint8_t>(pages.begin() + 256, pages.begin() + 512));
    ASSERT_TRUE(image->Seek(768));
    EXPECT_EQ(image->Read(page.data(), page.size()), 0) << "past the last page";
}

// What is found at the image's name before the image is made.
enum class EPlanted { StaleFile, ReadOnlyFile, FileHeldByAnother, Folder };

struct CPlantedCase {
    const char* pszName;
    EPlanted planted;
    bool bReplaced;  // else the image is not made and what was there stays
};

class PlantedAtImageName : public Win32FileSystemTest, public ::testing::WithParamInterface<CPlantedCase> {
protected:
    // Whatever a failed case left: a read-only file or a folder would keep
    // the test folder from going.
    void TearDown() override
    {
        ::SetFileAttributesA(Path("Hex.tmp").c_str(), FILE_ATTRIBUTE_NORMAL);
        ::RemoveDirectoryA(Path("Hex.tmp").c_str());
    }
};

// Plants the case's object at the image's name, then calls CreatePrivate once and checks either
// the new empty image or the untouched object.
TEST_P(PlantedAtImageName, IsReplacedOnlyWhenNobodyHoldsIt)
{
    const CPlantedCase& c = GetParam();
    const std::string image = Path("Hex.tmp");
    HANDLE hHolder = INVALID_HANDLE_VALUE;
    if (c.planted == EPlanted::Folder) {
        ASSERT_TRUE(::CreateDirectoryA(image.c_str(), nullptr));
    } else {
        m_dir.Write("Hex.tmp", std::string("left by an earlier run"));
        if (c.planted == EPlanted::ReadOnlyFile) {
            ASSERT_TRUE(::SetFileAttributesA(image.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        if (c.planted == EPlanted::FileHeldByAnother) {
            // This holder shares reading and writing but not deletion.
            hHolder = ::CreateFileA(image.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(hHolder, INVALID_HANDLE_VALUE);
        }
    }

    auto made = m_files.CreatePrivate(image);
    if (c.bReplaced) {
        ASSERT_NE(made, nullptr);
        // A length of 0 shows the stale content was cut away, read-only attribute or not; after
        // "new" is written and the object closed, the file holds exactly those 3 bytes.
        EXPECT_EQ(made->Length(), 0) << "the old content was kept";
        ASSERT_TRUE(made->Write("new", 3));
        made.reset();
        EXPECT_EQ(m_dir.Read("Hex.tmp"), (std::vector<uint8_t>{'n', 'e', 'w'}));
    } else {
        EXPECT_EQ(made, nullptr);
        if (c.planted == EPlanted::Folder)
            EXPECT_TRUE(::GetFileAttributesA(image.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
        else
            EXPECT_EQ(m_dir.Read("Hex.tmp").size(), std::string("left by an earlier run").size());
    }
    if (hHolder != INVALID_HANDLE_VALUE)
        ::CloseHandle(hHolder);
}

// The last argument names each instance after pszName, for example
// PlantedAtImageName/Cases.Folder.
INSTANTIATE_TEST_SUITE_P(Cases, PlantedAtImageName,
                         ::testing::Values(CPlantedCase{"StaleFile", EPlanted::StaleFile, true},
                                           CPlantedCase{"ReadOnlyFile", EPlanted::ReadOnlyFile, true},
                                           CPlantedCase{"FileHeldByAnother", EPlanted::FileHeldByAnother, false},
                                           CPlantedCase{"Folder", EPlanted::Folder, false}),
                         [](const auto& param) { return std::string(param.param.pszName); });

// A firmware name that is no plain file: a folder, or a device the system
// finds under any folder.
struct CNotAFileCase {
    const char* pszName;
    EFileError expected;
};

class FirmwareNotAFile : public Win32FileSystemTest, public ::testing::WithParamInterface<CNotAFileCase> {};

// Both opens must refuse the name and report the case's error; the error is reset to None before
// each open, so a value left by the first cannot satisfy the second.
TEST_P(FirmwareNotAFile, IsRefusedByEveryOpen)
{
    const CNotAFileCase& c = GetParam();
    const std::string folder = Path("firmware");
    ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr));
    const std::string path = Native(m_dir.Path()) + c.pszName;

    EFileError error = EFileError::None;
    EXPECT_EQ(m_files.OpenForReading(path, &error), nullptr);
    EXPECT_EQ(error, c.expected) << "reading";
    error = EFileError::None;
    EXPECT_EQ(m_files.OpenExclusive(path, false, false, &error), nullptr);
    EXPECT_EQ(error, c.expected) << "exclusive";
    ::RemoveDirectoryA(folder.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, FirmwareNotAFile,
                         ::testing::Values(CNotAFileCase{"firmware", EFileError::Directory},
                                           CNotAFileCase{"NUL", EFileError::NotRegular},
                                           CNotAFileCase{"CON", EFileError::NotRegular},
                                           CNotAFileCase{"COM1", EFileError::NotRegular},
                                           CNotAFileCase{"nul.bin", EFileError::NotRegular},
                                           CNotAFileCase{"firmware\\AUX", EFileError::NotRegular}),
                         [](const auto& param) {
                             // Test names allow only letters, digits and '_', so every other
                             // character is replaced: "nul.bin" becomes "nul_bin" and
                             // "firmware\AUX" becomes "firmware_AUX".
                             std::string name = param.param.pszName;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// The last-write time in the local time in force at that moment, summer
// time included, whatever the season of the test run. Wine takes its zone
// from TZ as it starts, so CTest runs this once more under
// TZ=America/New_York.
TEST(Win32FileLastWriteTime, IsTheLocalTimeOfItsOwnDate)
{
    TIME_ZONE_INFORMATION zone{};
    ::GetTimeZoneInformation(&zone);
    // Bias is UTC minus local time in minutes, so 300 is five hours behind; a zero daylight month
    // means the zone has no summer time, and the expected values below would not hold.
    if (zone.Bias != 300 || zone.DaylightDate.wMonth == 0)
        GTEST_SKIP() << "the cases are New York's: start Wine with TZ=America/New_York (the zone is " << zone.Bias
                     << " min behind UTC" << (zone.DaylightDate.wMonth == 0 ? ", without summer time" : "") << ")";

    struct CCase {
        SYSTEMTIME utc;
        CLocalTime expected;
    };
    // SYSTEMTIME's third field is the day of the week, not used here; the day is the fourth. For
    // example, 2024-07-15 12:34:56 UTC minus four hours is 08:34:56 EDT, and 2010-03-14 07:00:00
    // UTC is 03:00:00 EDT, one second after 01:59:59 EST.
    const CCase cases[] = {
        {{2024, 1, 1, 15, 12, 34, 56, 0}, {2024, 1, 15, 7, 34, 56}},  // EST, UTC-5
        {{2024, 7, 1, 15, 12, 34, 56, 0}, {2024, 7, 15, 8, 34, 56}},  // EDT, UTC-4
        {{2010, 3, 0, 14, 6, 59, 59, 0}, {2010, 3, 14, 1, 59, 59}},   // the second before summer time
        {{2010, 3, 0, 14, 7, 0, 0, 0}, {2010, 3, 14, 3, 0, 0}},       // its first second
    };
    // A plain TEST has no fixture, so it makes its own folder and file system.
    CTestDir dir;
    CWin32FileSystem files;
    const std::string path = Native(dir.File("firmware.bin"));
    dir.Write("firmware.bin", std::string("firmware"));
    for (const CCase& c : cases) {
        FILETIME written{};
        ASSERT_TRUE(::SystemTimeToFileTime(&c.utc, &written));
        // FILE_WRITE_ATTRIBUTES is all SetFileTime needs; the null creation and access times leave
        // those times unchanged, so only the last-write time is set.
        const HANDLE hFile = ::CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(::SetFileTime(hFile, nullptr, nullptr, &written));
        ::CloseHandle(hFile);

        // The file is opened again after the time is set and the setting handle closed, so each
        // case reads the time just written.
        const auto file = files.OpenForReading(path);
        ASSERT_NE(file, nullptr);
        CLocalTime local;
        ASSERT_TRUE(file->LastWriteTime(local));
        const CLocalTime& e = c.expected;
        // The six fields are compared as one vector, so a failure prints the whole time at once.
        EXPECT_EQ(std::vector<int>({local.nYear, local.nMonth, local.nDay, local.nHour, local.nMinute, local.nSecond}),
                  std::vector<int>({e.nYear, e.nMonth, e.nDay, e.nHour, e.nMinute, e.nSecond}))
            << "written at " << c.utc.wYear << "-" << c.utc.wMonth << "-" << c.utc.wDay << " " << c.utc.wHour << ":"
            << c.utc.wMinute << ":" << c.utc.wSecond << " UTC";
    }
}
