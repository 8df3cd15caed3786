// A library for the loader's tests, with nothing in it that would pin it in memory: a count of the
// calls since it was loaded tells a library loaded afresh from one that stayed. Nothing is marked
// for export, so GNU ld exports every global symbol, for Linux and for a Windows DLL alike.
namespace {

int calls = 0;

}  // namespace

extern "C" int library_fixture_calls() {
    return ++calls;
}
