#pragma once
// For test programs that start the web view's engine. Chromium inside Qt WebEngine deletes some
// objects through a base of another size and keeps some allocations to the end; neither is this
// project's code, and under AddressSanitizer either would end the test. Such programs turn that one
// check off and leave the engine's (and fontconfig's) leaks unreported; everything else is checked.
// Without the sanitizers these functions are never called. Include in one file per program.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\n";
}
