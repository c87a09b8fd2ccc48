#pragma once
#include <chrono>
#include <cstdio>
#include <atomic>
inline std::atomic<long long> g_traceStart{0};
inline long long traceNowUs() { return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count(); }
inline void traceBegin() { g_traceStart = traceNowUs(); }
inline void tracePoint(const char* what) { if (getenv("QM_TRACE")) fprintf(stderr, "  %6.1f %s\n", (traceNowUs() - g_traceStart) / 1000.0, what); }
