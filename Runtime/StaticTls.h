#pragma once

// For the thread-locals that every call or deallocation reads: placed in the
// static TLS block (the initial-exec model), they are reached from the thread
// pointer, where a library opened at run time otherwise calls
// __tls_get_addr for each. The loader keeps room there for libraries opened
// late; this library's thread-locals are a few dozen bytes.
#define RUNTIME_STATIC_TLS __attribute__((tls_model("initial-exec")))
