#pragma once
// A program the tests start beside themselves (the serial test program's
// stand-in, a run holding its private folder), killed with the object.
#include <functional>
#include <string>

class CChildProgram {
public:
    // Starts strProgram, found in the folder of the running test program,
    // with the command-line arguments strArguments.
    CChildProgram(const std::string& strProgram, const std::string& strArguments);
    ~CChildProgram();
    CChildProgram(const CChildProgram&) = delete;
    CChildProgram& operator=(const CChildProgram&) = delete;

    bool Started() const { return m_hProcess != nullptr; }
    // Waits for it to end by itself; its exit code, or -1 when it did not
    // end within nMs.
    long WaitForExit(unsigned nMs);
    // Ends it at once, as a crash or the task manager would, and waits until
    // the system has closed its handles.
    void Kill();

private:
    void* m_hProcess = nullptr;
};

// The folder of the running test program, ending in a backslash, and its
// file name.
std::string TestProgramDir();
std::string TestProgramName();

// The whole content of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// Checks bCondition every 20 ms until it holds or nMs have passed; the
// result of its last check. Only to wait for another program's step: a
// pass never depends on how fast it came.
bool WaitUntil(const std::function<bool()>& bCondition, unsigned nMs = 20000);

// "a b" -> "\"a b\"", for a command line.
std::string Quoted(const std::string& text);
