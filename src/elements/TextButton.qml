import Kelvane

// The design system's text button; see AppButton.
AppButton {
    variant: "text"
}
