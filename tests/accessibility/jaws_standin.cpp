// A stand-in for JAWS's automation object, written for the tests: an in-process COM server whose
// object answers IDispatch for SayString(text, flush), StopSpeech() and RunFunction(name) as JAWS's
// does, and records the calls in order (code units above ASCII written \uXXXX). The test registers
// it under the ProgID "FreedomSci.JawsApi" in its Wine prefix.
#include <windows.h>
//
#include <oleauto.h>
#include <unknwn.h>

#include <string>
#include <utility>

#include "standin_record.h"

namespace {

// The stand-in's own class; JAWS's object is found through the ProgID, whatever its class.
constexpr CLSID STANDIN_CLASS = {
    0x5b1d6a53, 0x3f0e, 0x4c1e, {0x9a, 0x52, 0x2e, 0x8c, 0x61, 0x0d, 0x7b, 0x44}};

// The ids GetIDsOfNames hands out and Invoke switches on; any other id gets DISP_E_MEMBERNOTFOUND.
enum Method : DISPID { SAY_STRING = 1, STOP_SPEECH = 2, RUN_FUNCTION = 3 };

// Shared by every object the factory makes, so calls from several objects land in one record, in
// order.
std::string calls;

// The text is left null for calls without one, such as "stop".
void record(const std::string& call, BSTR text = nullptr) {
    moravel::test::append_call(calls, call, text);
}

// Its lifetime follows its reference count: it is created at 1 and deleted by the Release that
// brings it to 0.
class JawsApi final : public IDispatch {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        // Both interfaces share one pointer, and the caller gets a reference of its own. Any other
        // interface clears the out pointer.
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDispatch)) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return left;
    }
    // With no type information, callers must bind by name through GetIDsOfNames and Invoke.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        // Only a member name on its own is resolved; a lookup that also names parameters fails as
        // unknown.
        if (count != 1) return DISP_E_UNKNOWNNAME;
        static const std::pair<const wchar_t*, DISPID> methods[] = {{L"SayString", SAY_STRING},
                                                                    {L"StopSpeech", STOP_SPEECH},
                                                                    {L"RunFunction", RUN_FUNCTION}};
        for (const auto& [name, id] : methods) {
            // Names compare case-sensitively, so "saystring" is unknown.
            if (std::wstring(names[0]) != name) continue;
            *ids = id;
            return S_OK;
        }
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters,
                                     VARIANT* result, EXCEPINFO*, UINT*) override {
        // Arguments come last first.
        const UINT given = parameters->cArgs;
        VARIANTARG* arguments = parameters->rgvarg;
        switch (id) {
            case SAY_STRING:
                // Types must match exactly, with no coercion: a flush given as an integer is a
                // mismatch.
                if (given != 2 || arguments[1].vt != VT_BSTR || arguments[0].vt != VT_BOOL) {
                    return DISP_E_TYPEMISMATCH;
                }
                // SayString("Hi", true) arrives as rgvarg[0] = VT_BOOL true and rgvarg[1] =
                // VT_BSTR "Hi", and is recorded as "say flush" with "Hi".
                record(arguments[0].boolVal ? "say flush" : "say", arguments[1].bstrVal);
                break;
            case STOP_SPEECH:
                // A wrong count here is DISP_E_BADPARAMCOUNT, while the other two members report
                // it as a type mismatch.
                if (given != 0) return DISP_E_BADPARAMCOUNT;
                record("stop");
                break;
            case RUN_FUNCTION:
                if (given != 1 || arguments[0].vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
                record("run", arguments[0].bstrVal);
                break;
            default:
                return DISP_E_MEMBERNOTFOUND;
        }
        // SayString and RunFunction answer VARIANT_TRUE, and StopSpeech leaves the result
        // untouched.
        if (result != nullptr && id != STOP_SPEECH) {
            VariantInit(result);
            result->vt = VT_BOOL;
            result->boolVal = VARIANT_TRUE;
        }
        return S_OK;
    }

  private:
    // It is private, so only Release can delete the object.
    ~JawsApi() = default;

    // Starts at 1 for the creator's reference, which CreateInstance drops after QueryInterface.
    LONG references_ = 1;
};

class Factory final : public IClassFactory {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            // No reference is added, since this object's counting does nothing.
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // One factory for the module's life.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID id, void** object) override {
        // Aggregation is refused.
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        auto* api = new JawsApi();
        // On success, QueryInterface's reference is the caller's and the Release below leaves the
        // count at 1. On failure, the count falls to 0 and the object is deleted.
        const HRESULT status = api->QueryInterface(id, object);
        api->Release();
        return status;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory factory;

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT STDAPICALLTYPE
    DllGetClassObject(REFCLSID wanted, REFIID id, void** object) {
    // Only this module's own class is served; the registry maps the ProgID to it.
    if (!IsEqualCLSID(wanted, STANDIN_CLASS)) return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(id, object);
}

__declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    // Kept loaded: the test reads the record after the game's object is gone.
    return S_FALSE;
}

// The test's controls.
__declspec(dllexport) const char* fixture_calls() {
    // The pointer stays valid until the next recorded call or clear, since appending may
    // reallocate the string.
    return calls.c_str();
}

__declspec(dllexport) void fixture_clear() {
    // Clears the record between tests. The module stays loaded, so the record outlives the objects
    // that wrote it.
    calls.clear();
}
}
