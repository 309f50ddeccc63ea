#pragma once
// Placement of a software rasteriser's worker threads.
#include <string>
#include <vector>

namespace engine::render {

// The CPUs each worker should run on: worker k gets the k-th allowed CPU (wrapping
// round when there are more workers than CPUs). Empty when there is nothing to
// spread (fewer than two CPUs allowed, or no workers).
std::vector<int> SpreadWorkers(const std::vector<int>& allowedCpus, int workers);

// Mesa's software rasteriser (llvmpipe) shades tiles on threads named "llvmpipe-N".
// Left to the scheduler on a few cores, both are often woken onto the same core
// and share it for a whole frame while the other core idles (a frame twice as
// long). Gives each worker a core of its own within the process's CPU mask; the
// rest of the process keeps the whole mask. Linux only; returns what it did
// ("" when nothing was moved).
std::string PlaceRasterThreads();

}  // namespace engine::render
