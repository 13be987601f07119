import Kelvane

// The design system's outlined button; see AppButton.
AppButton {
    variant: "outlined"
}
