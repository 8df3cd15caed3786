// A library that another one imports (import_fixture.cpp), for the loader's import search.
extern "C" __declspec(dllexport) int import_fixture_dependency_answer() {
    return 42;
}
