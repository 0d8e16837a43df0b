// Embeds the model blob generated at build time. The generated header names the
// blob file and carries its checksum, so a changed blob recompiles this file.
#include "fot_model_blob_info.h"

__asm__(".section .rodata.fot_model,\"a\",@progbits\n"
        ".balign 16\n"
        ".globl fot_model_blob_begin\n"
        ".hidden fot_model_blob_begin\n"
        "fot_model_blob_begin:\n"
        ".incbin \"" FOT_MODEL_BLOB_PATH "\"\n"
        ".globl fot_model_blob_end\n"
        ".hidden fot_model_blob_end\n"
        "fot_model_blob_end:\n"
        ".byte 0\n"
        ".previous\n");

// Referenced so the checksum is part of the object and visible in a debugger.
extern "C" __attribute__((visibility("hidden"))) const unsigned int fot_model_blob_checksum = FOT_MODEL_BLOB_CHECKSUM;
