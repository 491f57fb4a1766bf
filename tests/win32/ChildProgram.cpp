/*
 * Starts a helper program from the test program's own folder and owns its process handle until
 * Kill or destruction ends it; WaitForExit reads its exit code. Free helpers find that folder from
 * the module path, read a file whole, poll a condition against the system tick, and quote a
 * command-line argument.
 */
#include "tests/win32/ChildProgram.h"

#include <windows.h>

#include <fstream>
#include <sstream>

CChildProgram::CChildProgram(const std::string& strProgram, const std::string& strArguments)
{
    // The program path is quoted so that a folder with spaces stays one argument; strArguments are
    // passed as given.
    std::string commandLine = Quoted(TestProgramDir() + strProgram) + " " + strArguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // On failure m_hProcess stays null, so Started() is false, Kill does nothing and WaitForExit
    // returns -1.
    if (!::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process))
        return;
    ::CloseHandle(process.hThread);
    m_hProcess = process.hProcess;
}

CChildProgram::~CChildProgram()
{
    Kill();
}

void CChildProgram::Kill()
{
    if (m_hProcess == nullptr)
        return;
    ::TerminateProcess(m_hProcess, 9);
    ::WaitForSingleObject(m_hProcess, 10000);
    ::CloseHandle(m_hProcess);
    m_hProcess = nullptr;
}

long CChildProgram::WaitForExit(unsigned nMs)
{
    DWORD nCode = 0;
    // -1 stands alike for no process, a timeout and a failed exit-code read; a child still running
    // is left running.
    if (m_hProcess == nullptr || ::WaitForSingleObject(m_hProcess, nMs) != WAIT_OBJECT_0
        || !::GetExitCodeProcess(m_hProcess, &nCode))
        return -1;
    return static_cast<long>(nCode);
}

namespace {

std::string TestProgramPath()
{
    char szPath[MAX_PATH] = {};
    const DWORD n = ::GetModuleFileNameA(nullptr, szPath, MAX_PATH);
    return std::string(szPath, n);
}

}  // namespace

std::string TestProgramDir()
{
    const std::string path = TestProgramPath();
    // With no separator find_last_of gives npos, and npos + 1 wraps to 0, so the folder is empty
    // and the name is the whole path; "C:\t\run.exe" splits into "C:\t\" and "run.exe".
    return path.substr(0, path.find_last_of("\\/") + 1);
}

std::string TestProgramName()
{
    const std::string path = TestProgramPath();
    return path.substr(path.find_last_of("\\/") + 1);
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WaitUntil(const std::function<bool()>& bCondition, unsigned nMs)
{
    const ULONGLONG nStart = ::GetTickCount64();
    while (!bCondition()) {
        // The condition gets one last check after the deadline, so a step that finished during the
        // final sleep still counts.
        if (::GetTickCount64() - nStart >= nMs)
            return bCondition();
        ::Sleep(20);
    }
    return true;
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}
