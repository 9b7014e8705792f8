// Events, threads, a critical section and an atomic exchange, for the components that run
// a worker thread, and the run-time library loader (LoadLibrary / GetProcAddress).
#pragma once

#include "platform/win32/win32.h"

// Events: CreateEvent gives an auto-reset or manual-reset event; CloseHandle closes it.
HANDLE CreateEvent(void* security, BOOL manualReset, BOOL initialState, const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
// Waits for any one (waitAll is not offered: FALSE only) of the events or threads; the
// lowest signalled index wins and an auto-reset event is reset by the wait.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms);
DWORD WaitForSingleObject(HANDLE handle, DWORD ms);

// Threads: a thread handle is signalled once its routine has returned; CloseHandle on a
// running thread lets it run on, detached.
using LPTHREAD_START_ROUTINE = DWORD (*)(void* arg);
HANDLE CreateThread(void* security, size_t stack, LPTHREAD_START_ROUTINE start, void* arg, DWORD flags,
                    DWORD* id);
BOOL GetExitCodeThread(HANDLE thread, DWORD* code);

// Closes an event or a thread handle; FALSE for any other value (files.cpp asks here
// for handles that are not files).
BOOL SyncCloseHandle(HANDLE handle);

struct CRITICAL_SECTION { void* impl; };  // a recursive mutex, made by InitializeCriticalSection
void InitializeCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);

LONG InterlockedExchange(volatile LONG* target, LONG value);

// Run-time libraries. A Windows library name maps to a shared object of ours: "Name.dll"
// is looked up as "libname.so" (lower case) in the folder named by ZENTROVA_LIBRARY_DIR, then
// beside the running program, then on the loader's own path. "dsound.dll" is this platform
// library itself, which holds the DirectSound capture stand-in.
using HMODULE = void*;
using FARPROC = void*;
HMODULE LoadLibrary(const char* name);
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);
// The shared object name a Windows library name maps to ("Tonmeter.dll" -> "libtonmeter.so").
const char* LibraryFileName(const char* name, char* buffer, size_t size);
