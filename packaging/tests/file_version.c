/* Prints the version resource of each file named, as Windows reads it (GetFileVersionInfo):
 * "<file>|<fixed file version>|<fixed product version>|<ProductName>|<ProductVersion>|
 * <FileVersion>|<OriginalFilename>|<FileDescription>", or "<file>|none". Exit 1 when a file
 * has no version resource. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static const char* text(void* info, const char* name) {
    char path[128];
    char* value = NULL;
    UINT size = 0;
    snprintf(path, sizeof path, "\\StringFileInfo\\040904b0\\%s", name);
    if (!VerQueryValueA(info, path, (void**)&value, &size) || !value) return "";
    return value;
}

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        DWORD ignored = 0;
        DWORD size = GetFileVersionInfoSizeA(argv[i], &ignored);
        void* info = size ? malloc(size) : NULL;
        VS_FIXEDFILEINFO* fixed = NULL;
        UINT fixed_size = 0;
        if (!info || !GetFileVersionInfoA(argv[i], 0, size, info) ||
            !VerQueryValueA(info, "\\", (void**)&fixed, &fixed_size) || !fixed) {
            printf("%s|none\n", argv[i]);
            status = 1;
            free(info);
            continue;
        }
        printf("%s|%u.%u.%u.%u|%u.%u.%u.%u|%s|%s|%s|%s|%s\n", argv[i],
               (unsigned)HIWORD(fixed->dwFileVersionMS), (unsigned)LOWORD(fixed->dwFileVersionMS),
               (unsigned)HIWORD(fixed->dwFileVersionLS), (unsigned)LOWORD(fixed->dwFileVersionLS),
               (unsigned)HIWORD(fixed->dwProductVersionMS), (unsigned)LOWORD(fixed->dwProductVersionMS),
               (unsigned)HIWORD(fixed->dwProductVersionLS), (unsigned)LOWORD(fixed->dwProductVersionLS),
               text(info, "ProductName"), text(info, "ProductVersion"), text(info, "FileVersion"),
               text(info, "OriginalFilename"), text(info, "FileDescription"));
        free(info);
    }
    return status;
}
