// The sign-in dialog: heading, e-mail and password fields, the web-site links
// and the two buttons, as a form that keeps its texts across rebuilt trees.

#include "account/auth.h"
#include "ui/dialog_manager.h"
#include "ui/form_state_manager.h"
#include "ui/quor_ui_button.h"
#include "ui/quor_ui_layout.h"
#include "ui/quor_ui_spacer.h"
#include "ui/quor_ui_text_field.h"

namespace {
constexpr float kDialogWidth = 400;
constexpr float kLabelWidth = 100;
constexpr int kEmailMaxChars = 255;
constexpr int kPasswordMaxChars = 4096;

template <class T, class... A> std::shared_ptr<T> make(A&&... args) {
    return std::make_shared<T>(std::forward<A>(args)...);
}

QuorUIControlPtr spacer(float height) {
    return make<QuorUISpacer>(1, height);
}

std::shared_ptr<QuorUILabel> wrapped(const std::string& text, const char* style) {
    auto l = make<QuorUILabel>(text, style);
    l->setWordWrap(true);
    l->setHeightFromContent();
    return l;
}

std::shared_ptr<QuorUILayout> row() {
    auto r = make<QuorUILayout>();
    r->setDirection(UILayoutDirection::Horiz);
    return r;
}

// A labelled field row: the label 100 units wide, the field the rest.
QuorUIControlPtr fieldRow(const std::string& label, std::shared_ptr<QuorUITextField> field) {
    auto r = row();
    auto l = make<QuorUILabel>(label);
    l->setWidth(kLabelWidth);
    field->expandWidth();
    r->addChild(l);
    r->addChild(field);
    return r;
}

std::string serviceUrl(const std::string& path) {
    return (Auth::services.urlRoot ? Auth::services.urlRoot() : std::string()) + path;
}

void open(const std::string& url) {
    if (Auth::services.openURL) Auth::services.openURL(url);
}

platform::Skin dialogSkin() {
    platform::Skin skin = Auth::services.dialogSkin ? Auth::services.dialogSkin() : nullptr;
    return skin ? skin : gui::LoadSkin("dialog").skin;
}

// `name` when the dialog skin has it, else the plainer `fallback`.
const char* styleOr(const char* name, const char* fallback) {
    platform::Skin skin = dialogSkin();
    return skin && skin->Has(name) ? name : fallback;
}
// The bottom row in two halves: on the left the text-only links "Register"
// (not in app-store builds) and "Forgot password?", on the right "Sign In"
// and "Not now..." or "Cancel". The longer texts get the larger part of
// their half (2:3 and 11:14 of 400 units). A child's width is a share of
// what the row has left, hence shares of the rest.
QuorUIControlPtr bottomRow(bool initial) {
    auto r = row();
    bool appStore = Auth::services.isAppStoreBuild && Auth::services.isAppStoreBuild();
    if (!appStore) {
        auto reg = make<QuorUIButton>("Register", "textonlybutton",
                                      [] { open(serviceUrl(Auth::REGISTER_URL)); });
        reg->setWidthByPercent(0.2f);
        r->addChild(reg);
    }
    auto forgot = make<QuorUIButton>("Forgot password?", "textonlybutton",
                                     [] { open(serviceUrl(Auth::FORGOT_PASSWORD_URL)); });
    forgot->setWidthByPercent(appStore ? 0.5f : 0.3f / 0.8f);
    r->addChild(forgot);
    auto signIn = make<QuorUIButton>("Sign In", styleOr("compactPrimaryButton", "primaryButton"),
                                     [] { Auth::onSignInClicked(); });
    signIn->setIsDefaultAction(true);
    signIn->setWidthByPercent(0.22f / 0.5f);
    r->addChild(signIn);
    auto cancel =
        make<QuorUIButton>(initial ? "Not now..." : "Cancel", styleOr("compactButton", "button"),
                           [initial] { Auth::onSignInCancelClicked(initial); });
    cancel->expandWidth();
    r->addChild(cancel);
    return r;
}

}  // namespace

QuorUIControlPtr Auth::LoginTree(bool initial) {
    auto form = make<QuorUILayout>(kLoginForm);
    form->setAllowScroll(true);
    form->addChild(wrapped("Sign in to " + SITE_NAME, styleOr("headingText", "title")));
    if (initial) {
        form->addChild(spacer(10));
        form->addChild(wrapped("You are not signed in. Sign in to reach the soundsets of your "
                               "account, or choose \"Not now...\" to carry on with the soundsets "
                               "on this device.",
                               styleOr("multilinelabel", "label")));
        form->addChild(spacer(10));
    } else {
        form->addChild(spacer(20));
    }
    auto email = make<QuorUITextField>("email", kEmailMaxChars);
    email->setDefaultFocus(true);
    form->addChild(fieldRow("Email", email));
    form->addChild(fieldRow("Password", make<QuorUIPasswordField>("password", kPasswordMaxChars)));
    form->addChild(spacer(10));
    form->addChild(bottomRow(initial));
    return form;
}

void Auth::DrawLogin(bool initial) {
    const FormName form = std::string(kLoginForm);
    if (FormStateManager::getFormValueAsString(form, "email").value_or("").empty())
        FormStateManager::setFormValue(form, "email", std::any(getUsername()));
    DialogManager::SetActiveDialog(
        kLoginDialog, [initial] { return LoginTree(initial); }, kDialogWidth, dialogSkin(), true);
}
