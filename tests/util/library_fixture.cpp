// A library for the loader's tests, with nothing in it that would pin it in memory: a count of the
// calls since it was loaded tells a library loaded afresh from one that stayed.
#if defined(_WIN32)
#define FIXTURE_EXPORT __declspec(dllexport)
#else
#define FIXTURE_EXPORT __attribute__((visibility("default")))
#endif

namespace {

int calls = 0;

}  // namespace

extern "C" FIXTURE_EXPORT int library_fixture_calls() {
    return ++calls;
}
