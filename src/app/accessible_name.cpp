/*
 * Answers an accessibility query for a control with a wrapper around the system's standard
 * accessible object. The function at the end creates the standard object, moves its reference into
 * the wrapper, and turns the wrapper into a message result. From then on a client's calls arrive
 * at the wrapper, which passes them to the standard object and supplies the name of the control
 * itself. The wrapper is reference counted and deletes itself on the last release, so it can
 * outlive the call that made it.
 */
#include "app/accessible_name.h"

#include "platform/system_owned_win.h"

#include <oleacc.h>

#include <atomic>
#include <utility>

namespace ruvelta {

namespace {

// Everything but the name is the standard object's.
class NamedAccessible final : public IAccessible {
public:
    // Takes over the caller's reference to the standard object, which must not be null: the
    // forwarding methods use it unchecked.
    NamedAccessible(ComReference<IAccessible>&& standard, const std::wstring& name)
        : standard_(std::move(standard)),
          name_(name)
    {}

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // IAccessible derives from IDispatch, and that from IUnknown, so one pointer serves all
        // three. They have to be answered here: passed on, they would hand out the standard
        // object, and with it the unreplaced name.
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(IAccessible)) {
            *object = static_cast<IAccessible*>(this);
            // The caller receives a reference of its own and must release it.
            AddRef();
            return S_OK;
        }
        return standard_->QueryInterface(iid, object);  // the window behind it, the list of children
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is kept in a local because the member is gone after the delete. The atomic
        // decrement lets just one thread see zero.
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return standard_->GetTypeInfoCount(count); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override
    {
        return standard_->GetTypeInfo(index, locale, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override
    {
        return standard_->GetIDsOfNames(iid, names, count, locale, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* parameters,
                                     VARIANT* result, EXCEPINFO* exception, UINT* wrongArgument) override
    {
        return standard_->Invoke(id, iid, locale, flags, parameters, result, exception, wrongArgument);
    }

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override
    {
        // The type is checked before lVal is read, since VARIANT keeps its values in a union.
        // CHILDID_SELF is 0: VT_I4 with 0 gets the replaced name, while VT_I4 with 3 asks the
        // standard object about its child 3.
        if (child.vt != VT_I4 || child.lVal != CHILDID_SELF)
            return standard_->get_accName(child, name);
        if (!name)
            return E_POINTER;
        *name = SysAllocStringLen(name_.data(), static_cast<UINT>(name_.size()));
        // The client owns the string and frees it. An empty name still gives a non-null BSTR and
        // S_OK; null means that the allocation failed.
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return standard_->get_accParent(parent); }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override { return standard_->get_accChildCount(count); }
    // Child ids go through unchanged, so they keep the meaning the standard object gives them.
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override
    {
        return standard_->get_accChild(child, object);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override
    {
        return standard_->get_accValue(child, value);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override
    {
        return standard_->get_accDescription(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override
    {
        return standard_->get_accRole(child, role);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override
    {
        return standard_->get_accState(child, state);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override
    {
        return standard_->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override
    {
        return standard_->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override
    {
        return standard_->get_accKeyboardShortcut(child, shortcut);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override { return standard_->get_accFocus(child); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override
    {
        return standard_->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override
    {
        return standard_->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long how, VARIANT child) override { return standard_->accSelect(how, child); }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override
    {
        return standard_->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override
    {
        return standard_->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long left, long top, VARIANT* child) override
    {
        return standard_->accHitTest(left, top, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override
    {
        return standard_->accDoDefaultAction(child);
    }
    // Leaves name_ as it is: whatever the standard object does with the new name, get_accName for
    // the control itself keeps returning the replaced one.
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override
    {
        return standard_->put_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override
    {
        return standard_->put_accValue(child, value);
    }

private:
    // Private, so that the object can't live on the stack or be deleted from outside; Release is
    // the way it ends.
    ~NamedAccessible() = default;

    ComReference<IAccessible> standard_;
    // A copy, because clients may ask for the name after the caller's string is gone.
    std::wstring name_;
    // Starts at one, the reference of whoever creates the object.
    std::atomic<ULONG> references_{1};
};

}  // namespace

LRESULT accessibleObjectNamed(HWND control, WPARAM flags, const std::wstring& name)
{
    ComReference<IAccessible> standard;
    if (FAILED(CreateStdAccessibleObject(control, OBJID_CLIENT, __uuidof(IAccessible),
                                         reinterpret_cast<void**>(standard.receive()))))
        return 0;
    // LresultFromObject holds a reference of its own until the caller takes the object.
    const ComReference<IAccessible> named(new NamedAccessible(std::move(standard), name));
    // flags is the wParam of WM_GETOBJECT and must be handed on unaltered.
    const LRESULT result = LresultFromObject(__uuidof(IAccessible), flags, named.get());
    // A failure comes back as a negative HRESULT, for example E_OUTOFMEMORY, and becomes 0 so that
    // it isn't taken for an object.
    return result > 0 ? result : 0;
}

}  // namespace ruvelta
