#pragma once
// Counts global allocations while `counting` is set (the operators live in
// CountingAlloc.cpp, linked into the test that uses them).
namespace alloc_probe {
extern int count;
extern bool counting;
}  // namespace alloc_probe
