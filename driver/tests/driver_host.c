/* A caller of the driver library written in C: it knows only the exported name and the slot
 * positions. Usage: driver_host <library> <slot>[=<expected result>]...
 * Slots: init uninit install uninstall start stop destroy. Prints "<slot> <result>" per call;
 * exits 0 when the export was found, handed out one object twice, and every expectation held. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "slot_call.h"

#ifdef _WIN32
#include <windows.h>
#define EXPORT_NAME "?instance@IDriverManager@@SAPAV1@XZ"
#define open_library(path) ((void*)LoadLibraryA(path))
#define find_symbol(lib, name) ((void*)GetProcAddress((HMODULE)(lib), name))
#else
#include <dlfcn.h>
#define EXPORT_NAME "_ZN14IDriverManager8instanceEv"
#define open_library(path) dlopen(path, RTLD_NOW)
#define find_symbol(lib, name) dlsym(lib, name)
#endif

typedef void* (*instance_fn)(void);
typedef int32_t(KELO_SLOT_CC* int_slot)(void* self);
typedef void(KELO_SLOT_CC* void_slot)(void* self);
typedef void*(KELO_SLOT_CC* destructor_slot)(void* self, unsigned int flags);

static const char* const slot_names[] = {"init",  "uninit", "install", "uninstall",
                                         "start", "stop",   "destroy"};

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: driver_host <library> <slot>[=<expected>]...\n");
        return 2;
    }
    void* lib = open_library(argv[1]);
    if (!lib) {
        printf("cannot load %s\n", argv[1]);
        return 2;
    }
    void* export_fn = find_symbol(lib, EXPORT_NAME);
    if (!export_fn) {
        printf("no export %s\n", EXPORT_NAME);
        return 2;
    }
    instance_fn instance = (instance_fn)export_fn;
    void* object = instance();
    int failures = 0;
    if (!object || instance() != object) {
        printf("instance: %p, then %p\n", object, instance());
        ++failures;
    }
    for (int i = 2; i < argc; ++i) {
        char name[32];
        const char* eq = strchr(argv[i], '=');
        size_t len = eq ? (size_t)(eq - argv[i]) : strlen(argv[i]);
        if (len >= sizeof name) len = sizeof name - 1;
        memcpy(name, argv[i], len);
        name[len] = '\0';
        int index = -1;
        for (int s = 0; s < 7; ++s)
            if (strcmp(name, slot_names[s]) == 0) index = s;
        long result;
        if (index < 0) {
            printf("unknown slot %s\n", name);
            return 2;
        } else if (index == 1) {
            ((void_slot)kelo_slot(object, 1))(object);
            result = 0;
        } else if (index == 6) {
            /* The destructor slot with "release storage" asked: the object is the library's. */
            result = ((destructor_slot)kelo_slot(object, 6))(object, 1) == object ? 0 : 1;
        } else {
            result = ((int_slot)kelo_slot(object, index))(object);
        }
        printf("%s %ld\n", name, result);
        if (eq && result != strtol(eq + 1, NULL, 10)) {
            printf("  expected %s\n", eq + 1);
            ++failures;
        }
    }
    fflush(stdout);
    return failures ? 1 : 0;
}
