#pragma once
// Included by exactly one source file of a benchmark program: it replaces the program's heap
// functions to count allocations.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Every heap allocation is counted: operator new, and malloc and friends, since Qt's strings
// take their memory from malloc directly (glibc lets a program interpose them).
namespace {
std::atomic<long> allocations{0};
}

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
void free(void* p)
{
    __libc_free(p);
}
}

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = __libc_malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    __libc_free(p);
}

// Runs f as the benchmark's body and reports heap allocations per iteration next to the timing.
template <typename F> void Measure(benchmark::State& state, F&& f)
{
    const long before = allocations.load();
    for (auto _ : state)
        f();
    state.counters["allocs/iter"] =
        benchmark::Counter(double(allocations.load() - before) / double(state.iterations()));
}
