#pragma once
// Drawing the connection form: a centred column with the protocol selector, the kind's notice
// or device list, the fields, the authentication choice, the problems and the buttons. Returns
// where its controls landed so the frame can record hit regions and place the text inputs.
#include <functional>
#include <vector>

#include "app/form/connection_form.h"
#include "app/form/form_controls.h"
#include "host/ui/scene.h"
#include "host/ui/text_renderer.h"
#include "host/ui/widgets/tokens.h"

namespace remote {

inline constexpr double kFormMaxWidth = 560;

inline constexpr std::string_view kLegacyRdpTitle = "Legacy RDP profile";
inline constexpr std::string_view kLegacyRdpText =
    "RDP has no client backend here. Select SSH, VNC, or Orvi to migrate this profile.";
inline constexpr std::string_view kOrviAuthenticationLine =
    "Authenticated by Orvi device identity over the P2P fabric \u2014 no password needed.";
inline constexpr std::string_view kFormHint = "Enter a name and target to save this connection.";
inline constexpr std::string_view kProblemSeparator = " \u00b7 ";

struct FormRegion {
    FormControl control;
    host::Rect rect;
};

struct FormFieldRect {
    TextField field;
    host::Rect rect;
};

struct FormLayout {
    host::Rect column;
    std::vector<FormRegion> regions;    // in drawing order; fields included as Focus
    std::vector<FormFieldRect> fields;  // the text inputs the kind shows, top to bottom
    double bottom = 0;                  // below the last control, padding included
};

struct FormDrawContext {
    host::Rect content;  // the area the column is centred in
    host::Point pointer;
    host::ColorTokens tokens = host::ColorTokens::dark();
    // Draws the field's text input into its rectangle (caret, placeholder, selection).
    std::function<void(TextField, const host::Rect&)> draw_input;
};

// "New connection" or "Edit connection".
std::string_view form_title(const ConnectionForm& form);

FormLayout draw_connection_form(host::Scene& scene, const host::TextRenderer& text, const ConnectionForm& form,
                                const FormDrawContext& context);

}  // namespace remote
