// The physical size of a device pixel and the viewing distance, measured
// online with jsPsych's virtual chinrest: a credit card held to the screen
// gives CSS pixels per millimetre, the blind spot gives the distance. The
// chinrest's own resizing of the page is not used: the stimuli stay one
// canvas pixel to one device pixel, and the pitch is per device pixel. The
// texts are styled by classes of page.css: mlstim-serve's content security
// policy refuses style attributes.

export function calibrationTrial(language, measured) {
  const ja = language !== "en";
  const texts = ja
    ? {
        adjustment_prompt: `
          <div class="mlstim-left">
          <p>クレジットカードなど、標準の大きさのカード（幅 85.6 mm）を画面の上の図に重ねてください。</p>
          <p>図の右下の角をドラッグして、図の大きさをカードにぴったり合わせてください。</p>
            <p>マウスを使えないときは、この測定の代わりに、始める前の設定画面（または URL の pixel-pitch と viewing-distance）で画素ピッチ（mm）と観察距離（cm）を入力してください。入力すれば、この測定は行いません。</p>
          </div>`,
        adjustment_button_prompt: "図がカードと同じ大きさになったら、ここをクリックしてください",
        blindspot_prompt: `
          <p>次に、画面からの距離を測ります。</p>
          <div class="mlstim-left">
            <ol>
              <li>左手の指をスペースキーに置いてください。</li>
              <li>右手で右目をふさいでください。</li>
              <li>左目で黒い四角を見つめ、目を離さないでください。</li>
              <li><span class="mlstim-red-dot">赤い丸</span>が右から左へ動き、途中で見えなくなります。見えなくなったらすぐにスペースキーを押してください。</li>
            </ol>
          </div>
          <p>準備ができたらスペースキーを押してください。</p>`,
        blindspot_measurements_prompt: "残りの測定回数：",
        viewing_distance_report:
          "<p>答えから、画面から約 <span id='distance-estimate' class='mlstim-bold'></span> の距離に座っています。</p><p>だいたい合っていますか？</p>",
        redo_measurement_button_label: "いいえ、ちがいます。もう一度測ります",
        blindspot_done_prompt: "はい",
      }
    : {
        adjustment_prompt: `
          <div class="mlstim-left">
          <p>Hold a card of the standard size (85.6 mm wide, as a credit card) against the picture above.</p>
          <p>Drag the picture's lower right corner until the picture is exactly the size of the card.</p>
          <p>Without a mouse, enter the pixel pitch (mm) and the viewing distance (cm) on the setup screen before starting (or as pixel-pitch and viewing-distance in the address) instead: given them, this measurement is skipped.</p>
          </div>`,
      };
  return {
    type: window.jsPsychVirtualChinrest,
    resize_units: "none",
    blindspot_reps: 3,
    ...texts,
    data: { mlstim_screen: "calibration" },
    on_finish: (data) => {
      // px2mm is CSS pixels per millimetre; a device pixel is a CSS pixel
      // divided by the ratio of this moment, which the data keeps beside
      // the figures.
      const ratio = window.devicePixelRatio;
      data.device_pixel_ratio = ratio;
      data.pixel_pitch_mm = 1 / (data.px2mm * ratio);
      data.viewing_distance_cm = data.view_dist_mm / 10;
      measured({ pixelPitch: data.pixel_pitch_mm, viewingDistance: data.viewing_distance_cm, devicePixelRatio: ratio });
    },
  };
}
