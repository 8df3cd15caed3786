// Late-bound calls on a COM automation object through IDispatch, the way SAPI's "SAPI.SpVoice" and
// JAWS's "FreedomSci.JawsApi" are driven: by the names of their methods, without their type
// libraries. Windows only; the object owns its reference and its thread's COM initialisation.
#pragma once

// windows.h comes before every other Windows header.
#include <windows.h>
//
#include <oaidl.h>

#include <string>
#include <variant>
#include <vector>

namespace moravel {

// One argument: text (UTF-16, passed as a BSTR), a 32-bit number or a flag (VARIANT_BOOL).
using DispatchArgument = std::variant<std::u16string, long, bool>;

// "0x80004001" for E_NOTIMPL.
std::string hresult_text(HRESULT result);

class DispatchObject {
  public:
    // Initialises COM on this thread (apartment-threaded) and creates the object registered under
    // `prog_id`: SpeechUnavailable naming `prog_id` and the system's code when it cannot.
    explicit DispatchObject(const wchar_t* prog_id);
    ~DispatchObject();
    DispatchObject(const DispatchObject&) = delete;
    DispatchObject& operator=(const DispatchObject&) = delete;

    // The id of the method `name`: SpeechUnavailable when the object has none.
    DISPID method(const wchar_t* name) const;
    // Calls the method with `arguments` in their written order. The method's own failure code
    // replaces DISP_E_EXCEPTION. With `answer`, a VT_BOOL result is stored there (false for any
    // other result).
    HRESULT call(DISPID id, const std::vector<DispatchArgument>& arguments,
                 bool* answer = nullptr) const;
    // Another interface of the same object, with a reference the caller releases; null when
    // the object has none.
    void* query(REFIID interface_id) const;

  private:
    void release();

    IDispatch* object_ = nullptr;
    bool com_initialised_ = false;
    std::string prog_id_;
};

}  // namespace moravel
