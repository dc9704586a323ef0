#pragma once
// OS_THREAD_LOCAL declares a thread-local variable of the library: the counts
// of the locks, holds and log records that the calling thread is inside,
// which every lock and hold updates.
//
// In a position-independent shared object the default model makes every
// access a call into the loader; the initial-exec model reads the thread's
// block at an offset fixed at load. A library that the host loads with dlopen
// then takes its whole thread-local block (every thread_local in it, of this
// model or not) from the spare room that the C library keeps in each thread's
// static block for such libraries, shared with every other library loaded so;
// a load that finds too little fails. So the library keeps its thread-local
// variables few and small: a few dozen bytes, of which the room of glibc
// 2.36 holds dozens of copies of the library loaded at once; an unload gives
// them back.
#define OS_THREAD_LOCAL thread_local __attribute__((tls_model("initial-exec")))
