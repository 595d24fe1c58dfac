export declare const testApiKey: string;
export interface ServicePage {
  clientId: string;
  entryId: string;
  photos: number;
}
export interface LocalService {
  url: string;
  cli(...args: string[]): string;
  pair(deviceName?: string): Promise<string>;
  pages(): ServicePage[];
  stop(): Promise<void>;
}
export declare function startService(): Promise<LocalService>;
