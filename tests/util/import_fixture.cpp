// A library that imports another one of ours (import_fixture_dependency.cpp): it loads only where
// the loader looks for its import in the folder it is found in.
extern "C" __declspec(dllimport) int import_fixture_dependency_answer();

extern "C" __declspec(dllexport) int import_fixture_answer() {
    return import_fixture_dependency_answer() + 1;
}
