#include "util/call_trace.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <typeinfo>

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

#if defined(__GLIBCXX__) && defined(__linux__)
#define MORAVEL_TRACE_THROWS 1
#include <dlfcn.h>
#include <execinfo.h>
#endif

namespace moravel {

namespace {

std::string demangled(const char* name) {
#if defined(__GNUG__)
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    if (status == 0 && readable) return readable.get();
#endif
    return name;
}

}  // namespace

std::string readable_frame(const std::string& raw) {
    // "module(symbol+0x1f) [0x55d0]", "module(+0x1f) [0x55d0]" or "module [0x55d0]"
    const size_t open = raw.find('(');
    const size_t bracket = raw.find(" [");
    std::string module = raw.substr(0, std::min(open, bracket));
    const size_t slash = module.rfind('/');
    if (slash != std::string::npos) module = module.substr(slash + 1);
    std::string function;
    if (open != std::string::npos) {
        const size_t end = raw.find_first_of("+)", open);
        if (end != std::string::npos && end > open + 1) {
            function = demangled(raw.substr(open + 1, end - open - 1).c_str());
        } else if (end != std::string::npos && raw[end] == '+') {
            // A function without an exported name: its offset in the module, for addr2line.
            const size_t close = raw.find(')', end);
            if (close != std::string::npos) function = raw.substr(end, close - end);
        }
    }
    if (function.empty()) {
        const size_t close = raw.find(']', bracket);
        function = bracket == std::string::npos
                       ? "?"
                       : raw.substr(bracket + 2, close == std::string::npos ? std::string::npos
                                                                            : close - bracket - 2);
    }
    return function + " in " + module;
}

#if defined(MORAVEL_TRACE_THROWS)

namespace {

constexpr int MAX_FRAMES = 48;
constexpr size_t REMEMBERED = 16;

// One throw: the object the runtime threw, its type and the return addresses at the throw.
struct ThrowRecord {
    const void* object = nullptr;
    const std::type_info* type = nullptr;
    std::array<void*, MAX_FRAMES> frames{};
    int depth = 0;
};

// The last throws of this thread, newest at `next - 1`. Exceptions handled long ago may have
// left records; a record is matched by object address and type, newest first.
struct ThrowHistory {
    std::array<ThrowRecord, REMEMBERED> records;
    size_t next = 0;
};

thread_local ThrowHistory history;

const void* thrown_object(const std::exception_ptr& failure) {
    // libstdc++'s exception_ptr holds exactly the pointer to the thrown object.
    static_assert(sizeof(std::exception_ptr) == sizeof(void*));
    const void* object = nullptr;
    std::memcpy(&object, static_cast<const void*>(&failure), sizeof object);
    return object;
}

using ThrowFunction = void (*)(void*, std::type_info*, void(_GLIBCXX_CDTOR_CALLABI*)(void*));

}  // namespace

std::vector<std::string> thrown_trace(const std::exception_ptr& failure) {
    if (!failure) return {};
    const void* object = thrown_object(failure);
    const std::type_info* type = failure.__cxa_exception_type();
    for (size_t age = 1; age <= REMEMBERED; ++age) {
        const ThrowRecord& record = history.records[(history.next + REMEMBERED - age) % REMEMBERED];
        if (record.object != object || record.type == nullptr || type == nullptr ||
            *record.type != *type) {
            continue;
        }
        std::vector<std::string> frames;
        std::unique_ptr<char*, void (*)(void*)> symbols(
            backtrace_symbols(record.frames.data(), record.depth), std::free);
        // Frame 0 is the wrapper below; the outermost frames come last from backtrace.
        for (int i = record.depth - 1; i >= 1 && symbols; --i) {
            frames.push_back(readable_frame(symbols.get()[i]));
        }
        return frames;
    }
    return {};
}

std::string exception_type_name(const std::exception_ptr& failure) {
    const std::type_info* type = failure ? failure.__cxa_exception_type() : nullptr;
    return type != nullptr ? demangled(type->name()) : "unknown";
}

}  // namespace moravel

namespace __cxxabiv1 {

// Every throw passes here first: the chain of calls is recorded while it still exists, then the
// runtime's own entry point (found once, next in the search order) does the throwing.
extern "C" void __cxa_throw(void* object, std::type_info* type,
                            void(_GLIBCXX_CDTOR_CALLABI* destroy)(void*)) {
    static const auto runtime_throw =
        reinterpret_cast<moravel::ThrowFunction>(dlsym(RTLD_NEXT, "__cxa_throw"));
    moravel::ThrowHistory& recent = moravel::history;
    moravel::ThrowRecord& record = recent.records[recent.next % moravel::REMEMBERED];
    record.object = object;
    record.type = type;
    record.depth = backtrace(record.frames.data(), moravel::MAX_FRAMES);
    recent.next = (recent.next + 1) % moravel::REMEMBERED;
    runtime_throw(object, type, destroy);
    __builtin_unreachable();
}

}  // namespace __cxxabiv1

#else

std::vector<std::string> thrown_trace(const std::exception_ptr&) {
    return {};
}

std::string exception_type_name(const std::exception_ptr& failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return demangled(typeid(error).name());
    } catch (...) {
#if defined(__GLIBCXX__)
        // Whatever was thrown (an int, a type of another library): the runtime knows its type.
        if (const std::type_info* type = abi::__cxa_current_exception_type()) {
            return demangled(type->name());
        }
#endif
    }
    return "unknown";
}

}  // namespace moravel

#endif
