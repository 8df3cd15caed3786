/*
 * Creates a COM automation object from its registered name, resolves its method ids by name and
 * invokes them late-bound through IDispatch. The constructor initialises COM on the thread, then
 * resolves the class and creates the object. release undoes both in reverse, both on failure and
 * on destruction. call takes an id that method returned, converts each argument into a VARIANTARG
 * and frees everything it or Invoke allocated.
 */
#include "accessibility/com_dispatch_windows.h"

#include <objbase.h>
#include <oleauto.h>

#include <cstdio>

#include "accessibility/speech.h"

namespace moravel {

// call reinterprets u16string data as OLECHAR, which holds only when both are 16 bits.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide strings are UTF-16");

std::string hresult_text(HRESULT result) {
    char text[16];
    // Pads to eight hex digits: E_NOTIMPL gives "0x80004001", 11 bytes with the terminator.
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

namespace {

std::string narrow(const wchar_t* text) {
    std::string out;
    // Only for messages: each unit at or above 0x80 becomes '?', so "é" gives "?".
    for (; *text != 0; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

}  // namespace

DispatchObject::DispatchObject(const wchar_t* prog_id) : prog_id_(narrow(prog_id)) {
    // S_FALSE: already initialised on this thread; a different model chosen earlier by someone
    // else still lets the object be created.
    com_initialised_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    CLSID object_class{};
    HRESULT status = CLSIDFromProgID(prog_id, &object_class);
    if (FAILED(status)) {
        // A throwing constructor gets no destructor call, so the COM initialisation is undone
        // here.
        release();
        throw SpeechUnavailable(prog_id_ + " is not registered (" + hresult_text(status) + ")");
    }
    status = CoCreateInstance(object_class, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IID_IDispatch, reinterpret_cast<void**>(&object_));
    if (FAILED(status) || object_ == nullptr) {
        // Cleared so that release() does not call Release on whatever the failed call left.
        object_ = nullptr;
        release();
        throw SpeechUnavailable(prog_id_ + " could not be created (" + hresult_text(status) + ")");
    }
}

DispatchObject::~DispatchObject() {
    release();
}

void DispatchObject::release() {
    if (object_ != nullptr) object_->Release();
    object_ = nullptr;
    // Uninitialises only when CoInitializeEx succeeded, keeping the calls balanced.
    if (com_initialised_) CoUninitialize();
    com_initialised_ = false;
}

DISPID DispatchObject::method(const wchar_t* name) const {
    DISPID id = 0;
    LPOLESTR names = const_cast<LPOLESTR>(name);
    const HRESULT status = object_->GetIDsOfNames(IID_NULL, &names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(status)) {
        throw SpeechUnavailable(prog_id_ + " has no " + narrow(name) + " (" + hresult_text(status) +
                                ")");
    }
    return id;
}

void* DispatchObject::query(REFIID interface_id) const {
    void* found = nullptr;
    if (object_ == nullptr || FAILED(object_->QueryInterface(interface_id, &found))) return nullptr;
    return found;
}

HRESULT DispatchObject::call(DISPID id, const std::vector<DispatchArgument>& arguments,
                             bool* answer) const {
    // IDispatch takes the arguments last first.
    std::vector<VARIANTARG> passed(arguments.size());
    for (size_t i = 0; i < arguments.size(); ++i) {
        // Reverses the order: with arguments a, b, c, i = 0 fills passed[2], so passed holds c, b,
        // a.
        VARIANTARG& slot = passed[arguments.size() - 1 - i];
        VariantInit(&slot);
        if (const auto* text = std::get_if<std::u16string>(&arguments[i])) {
            slot.vt = VT_BSTR;
            // VariantClear at the end frees this BSTR.
            slot.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text->data()),
                                             static_cast<UINT>(text->size()));
        } else if (const auto* number = std::get_if<long>(&arguments[i])) {
            slot.vt = VT_I4;
            slot.lVal = *number;
        } else {
            slot.vt = VT_BOOL;
            slot.boolVal = std::get<bool>(arguments[i]) ? VARIANT_TRUE : VARIANT_FALSE;
        }
    }
    DISPPARAMS parameters{passed.data(), nullptr, static_cast<UINT>(passed.size()), 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO failure{};
    HRESULT status = object_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                     &parameters, &result, &failure, nullptr);
    // Read before VariantClear frees the result.
    if (answer != nullptr) *answer = result.vt == VT_BOOL && result.boolVal != VARIANT_FALSE;
    VariantClear(&result);
    for (VARIANTARG& slot : passed) VariantClear(&slot);
    // Invoke may fill these strings; they are freed unreported.
    if (failure.bstrSource != nullptr) SysFreeString(failure.bstrSource);
    if (failure.bstrDescription != nullptr) SysFreeString(failure.bstrDescription);
    if (failure.bstrHelpFile != nullptr) SysFreeString(failure.bstrHelpFile);
    // A method that raised with E_NOTIMPL returns E_NOTIMPL, not DISP_E_EXCEPTION.
    if (status == DISP_E_EXCEPTION && FAILED(failure.scode)) status = failure.scode;
    return status;
}

}  // namespace moravel
